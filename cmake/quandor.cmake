# quandor_library(name DIR dir LIBS ...): a static library of every .cpp in dir.
function(quandor_library name)
  cmake_parse_arguments(ARG "" "DIR" "LIBS;INCLUDE" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
  if(_sources)
    add_library(${name} STATIC ${_sources})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS} PRIVATE quandor_warnings)
    target_include_directories(${name} PUBLIC ${ARG_INCLUDE})
  else()
    # Nothing written yet: an interface library keeps the dependants linking.
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
    target_include_directories(${name} INTERFACE ${ARG_INCLUDE})
  endif()
endfunction()

# quandor_tests(DIR dir LIBS ... LABELS ...): one test program per *_test.cpp in
# dir, each one ctest test (GoogleTest reports the cases inside it).
function(quandor_tests)
  cmake_parse_arguments(ARG "" "DIR" "LIBS;LABELS" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS ${ARG_DIR}/*_test.cpp)
  foreach(_file ${_tests})
    get_filename_component(_name ${_file} NAME_WE)
    add_executable(${_name} ${_file})
    target_link_libraries(${_name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock quandor_warnings)
    target_compile_definitions(${_name} PRIVATE QUANDOR_TESTDATA_DIR="${QUANDOR_TESTDATA_DIR}"
                                                QUANDOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    add_test(NAME ${_name} COMMAND ${_name})
    set_tests_properties(${_name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT 300)
  endforeach()
endfunction()

# quandor_embed(target SYMBOL name FILE path): the file's bytes as
# `extern const std::string_view name` in namespace quandor::embedded.
function(quandor_embed target)
  cmake_parse_arguments(ARG "" "SYMBOL;FILE" "" ${ARGN})
  set(_out ${CMAKE_CURRENT_BINARY_DIR}/embedded/${ARG_SYMBOL}.cpp)
  add_custom_command(
    OUTPUT ${_out}
    COMMAND ${CMAKE_COMMAND} -DSYMBOL=${ARG_SYMBOL} -DINPUT=${ARG_FILE} -DOUTPUT=${_out} -P ${CMAKE_SOURCE_DIR}/cmake/embed_file.cmake
    DEPENDS ${ARG_FILE} ${CMAKE_SOURCE_DIR}/cmake/embed_file.cmake
    COMMENT "Embedding ${ARG_FILE}")
  target_sources(${target} PRIVATE ${_out})
endfunction()
