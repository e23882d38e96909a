# Tests with needs of their own (a private spooler, a label other than unit).
include(${CMAKE_CURRENT_LIST_DIR}/commands/cups/cups.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/commands/download/download.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/gui/gui.cmake)
