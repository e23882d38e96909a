# A call's body as JSON: the shell's reader against the tree library's reader (bench/run-call-json).
add_executable(call_json_bench ${CMAKE_CURRENT_LIST_DIR}/call_json_bench.cpp)
target_link_libraries(call_json_bench PRIVATE quandor_webshell benchmark::benchmark quandor_warnings)
