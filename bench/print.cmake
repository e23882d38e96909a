# "imprimir_termica" and "impressoras" against lp and lpstat run directly (bench/run-print).
if(TARGET quandor_commands AND TARGET quandor_webshell_fake)
  add_executable(print_bench ${CMAKE_CURRENT_LIST_DIR}/print_bench.cpp)
  target_link_libraries(print_bench PRIVATE quandor_commands quandor_webshell_fake quandor_warnings)
endif()
