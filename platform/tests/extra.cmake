# Tests with needs of their own (a server, a label other than unit).
include(${CMAKE_CURRENT_LIST_DIR}/sys/https/https.cmake)
