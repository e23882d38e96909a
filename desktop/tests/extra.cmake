# Tests with needs of their own (a private spooler, a label other than unit),
# one guarded include each.
foreach(_extra commands/cups/cups.cmake commands/download/download.cmake gui/gui.cmake)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${_extra})
    include(${CMAKE_CURRENT_LIST_DIR}/${_extra})
  endif()
endforeach()
