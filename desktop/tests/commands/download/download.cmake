# The update command against a real HTTPS server on loopback (tests/support/stand_in).
find_program(QUANDOR_PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(QUANDOR_PYTHON3 NAMES python3 REQUIRED)
add_executable(update_download_https_test ${CMAKE_CURRENT_LIST_DIR}/update_download_https_test.cpp)
target_link_libraries(update_download_https_test PRIVATE quandor_commands GTest::gtest GTest::gtest_main
                                                         quandor_warnings)
target_include_directories(update_download_https_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/stand_in)
target_compile_definitions(update_download_https_test PRIVATE QUANDOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                                              QUANDOR_PYTHON3="${QUANDOR_PYTHON3}")
add_test(NAME update_download_https_test COMMAND update_download_https_test)
set_tests_properties(update_download_https_test PROPERTIES LABELS https TIMEOUT 600 COST 500)
