# Makes sure UI_DIR/dist holds a built interface before it is embedded.
# dist present: nothing to do (rebuild it with `npm run build` in ui/ after changing the
# interface). dist missing: `npm run build` when the interface's packages are installed,
# otherwise stop and say how to get them.
if(EXISTS "${UI_DIR}/dist/index.html")
  return()
endif()
if(NOT EXISTS "${UI_DIR}/node_modules")
  message(FATAL_ERROR
    "The built interface ${UI_DIR}/dist is missing and its packages are not installed.\n"
    "Run scripts/setup (or `npm ci` in ${UI_DIR}), then build again.")
endif()
find_program(NPM npm)
if(NOT NPM)
  message(FATAL_ERROR "The built interface ${UI_DIR}/dist is missing and npm is not installed: run scripts/setup.")
endif()
message(STATUS "Building the interface: npm run build in ${UI_DIR}")
execute_process(COMMAND ${NPM} run build WORKING_DIRECTORY "${UI_DIR}" RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT EXISTS "${UI_DIR}/dist/index.html")
  message(FATAL_ERROR "`npm run build` in ${UI_DIR} failed (${status}); the launcher embeds ${UI_DIR}/dist")
endif()
