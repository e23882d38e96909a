# Tests of the GTK backend with the real engine, label gui. They use the
# display of the test run (ctest under xvfb-run -a) and make none of their own.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(_gui_dir ${CMAKE_SOURCE_DIR}/platform/tests/gtk)

# The real program: its window appears, a second launch ends with 0.
add_test(NAME gtk_program_smoke
         COMMAND ${Python3_EXECUTABLE} ${_gui_dir}/program_smoke.py $<TARGET_FILE:vorlix-quandor>)
# Counts the windows with the program's title on the shared display.
# Short, and sharing the end-to-end suite's lock: started first, so that the
# end-to-end suite does not wait for them (see its COST).
set_tests_properties(gtk_program_smoke PROPERTIES LABELS gui TIMEOUT 300 RESOURCE_LOCK e2e COST 1000)

# Test programs that run the shell in-process against pages on loopback.
pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
add_library(quandor_gtk_test_support STATIC ${_gui_dir}/support/brotli_text.cpp ${_gui_dir}/support/loopback_server.cpp
                                             ${_gui_dir}/support/shell_harness.cpp)
target_link_libraries(quandor_gtk_test_support PUBLIC quandor_webshell_gtk PkgConfig::BROTLIENC Threads::Threads
                                               PRIVATE quandor_warnings)
target_include_directories(quandor_gtk_test_support PUBLIC ${_gui_dir})
# Each program runs its own shell with its own identifier, runtime folder
# and loopback port, so they may run side by side.
quandor_tests(DIR ${_gui_dir}
  TESTS
    gtk_bridge_test
    gtk_large_call_test
    gtk_navigation_test
    gtk_new_window_test
    gtk_page_key_test
    gtk_scripts_test
    gtk_window_icon_test
    gtk_window_test
  LIBS quandor_gtk_test_support
  LABELS gui
  ENVIRONMENT "GDK_BACKEND=x11;NO_AT_BRIDGE=1")
# The icon folder is the backend's own business, reached through its header.
target_include_directories(gtk_window_icon_test PRIVATE ${CMAKE_SOURCE_DIR}/platform/webshell/gtk)

# Second launches against a program that runs the shell as a single instance.
add_executable(gtk_instance_host ${_gui_dir}/support/instance_host.cpp)
target_link_libraries(gtk_instance_host PRIVATE quandor_webshell_gtk quandor_warnings)
add_test(NAME gtk_single_instance
         COMMAND ${Python3_EXECUTABLE} ${_gui_dir}/single_instance_check.py $<TARGET_FILE:gtk_instance_host>)
set_tests_properties(gtk_single_instance PROPERTIES LABELS gui TIMEOUT 300)

# Status-bar icons against a watcher stand-in on a private session bus that
# the test starts itself (label dbus; no display needed).
find_program(QUANDOR_DBUS_DAEMON dbus-daemon)
if(QUANDOR_DBUS_DAEMON)
  add_executable(gtk_status_notifier_test ${_gui_dir}/dbus/status_notifier_test.cpp
                                          ${_gui_dir}/support/watcher_stand_in.cpp)
  target_link_libraries(gtk_status_notifier_test PRIVATE quandor_webshell_gtk GTest::gtest GTest::gtest_main
                                                         quandor_warnings)
  target_include_directories(gtk_status_notifier_test PRIVATE ${_gui_dir} ${CMAKE_SOURCE_DIR}/platform/webshell)
  add_test(NAME gtk_status_notifier COMMAND gtk_status_notifier_test)
  set_tests_properties(gtk_status_notifier PROPERTIES LABELS dbus TIMEOUT 120)
else()
  message(WARNING "dbus-daemon not found: the status-bar icon tests are not registered")
endif()

# The real program's fatal start-up paths: a shell that cannot be built and a
# setup step that fails (the engine made to keep its own user agent).
add_library(quandor_engine_keeps_its_agent MODULE ${_gui_dir}/support/engine_keeps_its_agent.c)
add_test(NAME gtk_program_fatal_startup
         COMMAND ${Python3_EXECUTABLE} ${_gui_dir}/program_fatal_startup.py $<TARGET_FILE:vorlix-quandor>
                 $<TARGET_FILE:quandor_engine_keeps_its_agent>)
set_tests_properties(gtk_program_fatal_startup PROPERTIES LABELS gui TIMEOUT 300 RESOURCE_LOCK e2e COST 1000)
