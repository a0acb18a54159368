# trellion_add_test(<name> SOURCES ... LIBS ... LABELS ...)
# One GoogleTest executable per area; labels let CI pick suites per preset.
function(trellion_add_test name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
    trellion_precompile(${name} TEST)
    add_test(NAME ${name} COMMAND ${name})
    if(T_LABELS)
        set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
    endif()
endfunction()

# Precompiles the heavy headers most of our sources include (JSON, logging, and GoogleTest for
# tests); they dominate the build time otherwise.
function(trellion_precompile target)
    cmake_parse_arguments(P "TEST" "" "EXTRA" ${ARGN})
    set(headers <nlohmann/json.hpp> <spdlog/spdlog.h> <string> <vector> <map> <memory> <functional> <optional>
                <mutex> <chrono> ${P_EXTRA})
    if(P_TEST)
        list(APPEND headers <gtest/gtest.h> <gmock/gmock.h>)
    endif()
    target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
