# The desktop entry, which makes the system hand "vorlix-quandor:" links to
# the program as its argument, and the icons in the hicolor theme. The
# program itself is installed by its own target.
include(GNUInstallDirs)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/vorlix-quandor.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        COMPONENT desktop_entry)
foreach(_pair "32x32.png;32x32" "128x128.png;128x128" "128x128@2x.png;256x256")
  list(GET _pair 0 _file)
  list(GET _pair 1 _size)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/icons/${_file}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}/apps
          RENAME vorlix-quandor.png
          COMPONENT desktop_entry)
endforeach()

# The install puts every piece where the desktop looks for it (this
# component only, so that the check does not need the program built).
add_test(NAME desktop_install
  COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DPREFIX=${CMAKE_BINARY_DIR}/desktop-install-check
          -P ${CMAKE_CURRENT_LIST_DIR}/install_check.cmake)
set_tests_properties(desktop_install PROPERTIES LABELS unit RESOURCE_LOCK desktop_install)
