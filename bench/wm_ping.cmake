# How long the program's windows take to answer a window manager's ping
# (bench/shell_bench.py print: the main loop's longest stall).
find_package(X11)
if(X11_FOUND)
  add_executable(wm_ping_probe ${CMAKE_CURRENT_LIST_DIR}/wm_ping_probe.cpp)
  target_link_libraries(wm_ping_probe PRIVATE X11::X11 quandor_warnings)
endif()
