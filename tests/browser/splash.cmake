# The splash page in headless Chromium, as the build stores it (the service
# host filled in by the context's generator).
find_program(QUANDOR_NODE node)
set(QUANDOR_CHROMIUM /usr/bin/chromium CACHE FILEPATH "Chromium for the page-script tests")
if(QUANDOR_NODE AND TARGET quandor_context_data)
  add_test(NAME splash_browser
    COMMAND ${QUANDOR_NODE} --test --test-reporter=spec ${CMAKE_SOURCE_DIR}/tests/browser/splash.test.mjs)
  set_tests_properties(splash_browser PROPERTIES
    LABELS browser
    TIMEOUT 300
    ENVIRONMENT "QUANDOR_SPLASH_PAGE=${QUANDOR_SPLASH_PAGE};QUANDOR_SERVICE_HOST=${SERVICE_HOST};QUANDOR_CHROMIUM=${QUANDOR_CHROMIUM}")
endif()
