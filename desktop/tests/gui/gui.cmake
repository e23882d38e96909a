# The shell's own page commands under the application's access list, in the
# real engine (label gui): they need the GTK test harness.
if(TARGET quandor_gtk_test_support)
  add_executable(shell_areas_gui_test ${CMAKE_CURRENT_LIST_DIR}/shell_areas_gui_test.cpp)
  target_link_libraries(shell_areas_gui_test PRIVATE quandor_context quandor_gtk_test_support GTest::gtest
                                                     GTest::gtest_main quandor_warnings)
  add_test(NAME shell_areas_gui_test COMMAND shell_areas_gui_test)
  set_tests_properties(shell_areas_gui_test PROPERTIES LABELS gui TIMEOUT 600 COST 600
                       ENVIRONMENT "GDK_BACKEND=x11;NO_AT_BRIDGE=1")
  # The program's windows: the local page and the page scripts' frames.
  add_executable(app_window_gui_test ${CMAKE_CURRENT_LIST_DIR}/app_window_gui_test.cpp)
  target_link_libraries(app_window_gui_test PRIVATE quandor_app_shell quandor_gtk_test_support GTest::gtest
                                                    GTest::gtest_main quandor_warnings)
  add_test(NAME app_window_gui_test COMMAND app_window_gui_test)
  set_tests_properties(app_window_gui_test PROPERTIES LABELS gui TIMEOUT 300
                       ENVIRONMENT "GDK_BACKEND=x11;NO_AT_BRIDGE=1")
endif()
