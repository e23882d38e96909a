# The HTTP client against a real HTTPS server on loopback (tests/support/stand_in).
find_program(QUANDOR_PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(QUANDOR_PYTHON3 NAMES python3 REQUIRED)
add_executable(http_client_test ${CMAKE_CURRENT_LIST_DIR}/http_client_test.cpp)
target_link_libraries(http_client_test PRIVATE quandor_sys nlohmann_json::nlohmann_json GTest::gtest
                                               GTest::gtest_main quandor_warnings)
target_include_directories(http_client_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/stand_in)
target_compile_definitions(http_client_test PRIVATE QUANDOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                                    QUANDOR_PYTHON3="${QUANDOR_PYTHON3}")
add_test(NAME http_client_test COMMAND http_client_test)
set_tests_properties(http_client_test PROPERTIES LABELS https TIMEOUT 300)
