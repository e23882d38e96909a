# The printer commands against a private print spooler (label cups).
add_executable(cups_commands_test ${CMAKE_CURRENT_LIST_DIR}/cups_commands_test.cpp)
target_link_libraries(cups_commands_test PRIVATE quandor_commands quandor_webshell_fake GTest::gtest GTest::gtest_main
                                                 quandor_warnings)
target_compile_definitions(cups_commands_test PRIVATE
  QUANDOR_CUPS_HARNESS="${CMAKE_SOURCE_DIR}/tests/support/cups/cups_harness.py")
add_test(NAME cups_commands_test COMMAND cups_commands_test)
set_tests_properties(cups_commands_test PROPERTIES LABELS cups TIMEOUT 600 COST 400)
