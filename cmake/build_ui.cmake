# cmake -DUI_DIR=<ui> -DNPM=<npm> -P build_ui.cmake
# Installs the web interface's pinned dependencies when missing, then builds it into dist/.
if(NOT EXISTS ${UI_DIR}/node_modules/.package-lock.json)
    execute_process(COMMAND ${NPM} --prefix ${UI_DIR} ci --no-audit --no-fund RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "npm ci failed in ${UI_DIR}")
    endif()
endif()
execute_process(COMMAND ${NPM} --prefix ${UI_DIR} run build RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the web interface build failed")
endif()
