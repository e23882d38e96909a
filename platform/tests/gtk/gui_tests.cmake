# Tests of the GTK backend with the real engine, label gui. They use the
# display of the test run (ctest under xvfb-run -a) and make none of their own.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(_gui_dir ${CMAKE_SOURCE_DIR}/platform/tests/gtk)

# The real program: its window appears, a second launch ends with 0.
add_test(NAME gtk_program_smoke
         COMMAND ${Python3_EXECUTABLE} ${_gui_dir}/program_smoke.py $<TARGET_FILE:vorlix-quandor>)
# Counts the windows with the program's title on the shared display.
set_tests_properties(gtk_program_smoke PROPERTIES LABELS gui TIMEOUT 300 RESOURCE_LOCK e2e)
