# The update download against curl -o of the same address (bench/run-download).
if(TARGET quandor_commands)
  add_executable(download_bench ${CMAKE_CURRENT_LIST_DIR}/download_bench.cpp)
  target_link_libraries(download_bench PRIVATE quandor_commands quandor_warnings)
endif()
