# The build names what it builds: every library and test folder lists its
# files, and a listed file that is missing, or a source or test in the folder
# that no list names, stops the configuration.

# Stops the configuration unless every file of `kind` (a glob such as *.cpp)
# in `dir` is in `listed` (names relative to `dir`).
function(quandor_check_listed what dir kind listed)
  file(GLOB _present RELATIVE ${dir} ${dir}/${kind})
  foreach(_file ${_present})
    if(NOT _file IN_LIST listed)
      message(FATAL_ERROR "${what}: ${dir}/${_file} is in no list; add it to its CMakeLists.txt")
    endif()
  endforeach()
endfunction()

# Stops the configuration when a listed file is missing.
function(quandor_require_files what dir)
  foreach(_file ${ARGN})
    if(NOT EXISTS ${dir}/${_file})
      message(FATAL_ERROR "${what}: ${dir}/${_file} does not exist")
    endif()
  endforeach()
endfunction()

# quandor_library(name DIR dir SOURCES a.cpp ... LIBS ... INCLUDE ...): a static
# library of the named sources of dir.
function(quandor_library name)
  cmake_parse_arguments(ARG "" "DIR" "SOURCES;LIBS;INCLUDE" ${ARGN})
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "quandor_library(${name}): no SOURCES")
  endif()
  quandor_require_files(${name} ${ARG_DIR} ${ARG_SOURCES})
  quandor_check_listed(${name} ${ARG_DIR} "*.cpp" "${ARG_SOURCES}")
  list(TRANSFORM ARG_SOURCES PREPEND ${ARG_DIR}/)
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} PRIVATE quandor_warnings)
  target_include_directories(${name} PUBLIC ${ARG_INCLUDE})
endfunction()

# quandor_tests(DIR dir TESTS a_test ... LIBS ... LABELS ... [ENVIRONMENT ...]):
# one test program per named test (dir/<name>.cpp), each one ctest test
# (GoogleTest reports the cases inside it).
function(quandor_tests)
  cmake_parse_arguments(ARG "" "DIR" "TESTS;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  if(NOT ARG_TESTS)
    message(FATAL_ERROR "quandor_tests(${ARG_DIR}): no TESTS")
  endif()
  set(_files ${ARG_TESTS})
  list(TRANSFORM _files APPEND .cpp)
  quandor_require_files(tests ${ARG_DIR} ${_files})
  quandor_check_listed(tests ${ARG_DIR} "*_test.cpp" "${_files}")
  foreach(_name ${ARG_TESTS})
    add_executable(${_name} ${ARG_DIR}/${_name}.cpp)
    target_link_libraries(${_name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock quandor_warnings)
    target_compile_definitions(${_name} PRIVATE QUANDOR_TESTDATA_DIR="${QUANDOR_TESTDATA_DIR}"
                                                QUANDOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    add_test(NAME ${_name} COMMAND ${_name})
    set_tests_properties(${_name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT 300)
    if(ARG_ENVIRONMENT)
      set_tests_properties(${_name} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
    endif()
  endforeach()
endfunction()

# quandor_embed(target NAMESPACE ns SYMBOL name FILE path): the file's bytes as
# `extern const std::string_view name` in namespace ns.
function(quandor_embed target)
  cmake_parse_arguments(ARG "" "NAMESPACE;SYMBOL;FILE" "" ${ARGN})
  if(NOT ARG_NAMESPACE OR NOT ARG_SYMBOL OR NOT ARG_FILE)
    message(FATAL_ERROR "quandor_embed(${target}): NAMESPACE, SYMBOL and FILE are all needed")
  endif()
  set(_out ${CMAKE_CURRENT_BINARY_DIR}/embedded/${ARG_SYMBOL}.cpp)
  add_custom_command(
    OUTPUT ${_out}
    COMMAND ${CMAKE_COMMAND} -DNAMESPACE=${ARG_NAMESPACE} -DSYMBOL=${ARG_SYMBOL} -DINPUT=${ARG_FILE} -DOUTPUT=${_out}
            -P ${CMAKE_SOURCE_DIR}/cmake/embed_file.cmake
    DEPENDS ${ARG_FILE} ${CMAKE_SOURCE_DIR}/cmake/embed_file.cmake
    COMMENT "Embedding ${ARG_FILE}")
  target_sources(${target} PRIVATE ${_out})
endfunction()
