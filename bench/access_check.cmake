# The command bridge's access check against plain map look-ups.
add_executable(access_check_bench ${CMAKE_CURRENT_SOURCE_DIR}/access_check_bench.cpp)
target_link_libraries(access_check_bench PRIVATE quandor_context quandor_webshell benchmark::benchmark quandor_warnings)
