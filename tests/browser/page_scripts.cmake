# Page-script tests in a real engine: the program's own script texts, written
# out by a small tool, run in headless Chromium driven by playwright-core.
find_program(QUANDOR_NODE node)
set(QUANDOR_CHROMIUM /usr/bin/chromium CACHE FILEPATH "Chromium for the page-script tests")

add_executable(print_page_scripts ${CMAKE_SOURCE_DIR}/tests/browser/print_page_scripts.cpp)
target_link_libraries(print_page_scripts PRIVATE quandor_app_shell quandor_warnings)

set(_page_scripts_dir ${CMAKE_CURRENT_BINARY_DIR}/page_scripts)
add_custom_command(
  OUTPUT ${_page_scripts_dir}/back_button.js ${_page_scripts_dir}/update_watcher.js ${_page_scripts_dir}/user_agent.txt
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_page_scripts_dir}
  COMMAND print_page_scripts ${_page_scripts_dir}
  DEPENDS print_page_scripts
  COMMENT "Writing the page scripts as the windows receive them")
add_custom_target(page_scripts_for_browser ALL
  DEPENDS ${_page_scripts_dir}/back_button.js ${_page_scripts_dir}/update_watcher.js ${_page_scripts_dir}/user_agent.txt)

if(QUANDOR_NODE)
  add_test(NAME page_scripts_browser
    COMMAND ${QUANDOR_NODE} --test --test-reporter=spec ${CMAKE_SOURCE_DIR}/tests/browser/page_scripts.test.mjs)
  set_tests_properties(page_scripts_browser PROPERTIES
    LABELS browser
    TIMEOUT 600
    COST 700
    ENVIRONMENT "QUANDOR_BACK_BUTTON_JS=${_page_scripts_dir}/back_button.js;QUANDOR_UPDATE_WATCHER_JS=${_page_scripts_dir}/update_watcher.js;QUANDOR_USER_AGENT_FILE=${_page_scripts_dir}/user_agent.txt;QUANDOR_SERVICE_HOST=${SERVICE_HOST};QUANDOR_CHROMIUM=${QUANDOR_CHROMIUM}")
else()
  message(STATUS "node not found: the page-script browser tests are not registered")
endif()
