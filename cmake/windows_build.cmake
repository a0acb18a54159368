# The Windows build (preset "windows", cross-compiled with mingw-w64): the pieces that need none of
# the Linux-only libraries — core without its HTTP client, case mapping and local-time texts, the shell
# interfaces with the headless shell, the platform interfaces with the Windows platform layer — and
# the Windows layer's tests, which run under Wine. The desktop shell and the program's logic above
# the platform need libraries Debian does not build for Windows, so they are not part of it.

# nlohmann-json, spdlog and fmt are header-only here: the host's headers are shared with the target
# through a folder that holds only them (never the whole of /usr/include).
set(_host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${_host_headers})
foreach(_lib nlohmann spdlog fmt)
    if(NOT EXISTS /usr/include/${_lib})
        message(FATAL_ERROR "/usr/include/${_lib} is missing: run scripts/bootstrap")
    endif()
    file(CREATE_LINK /usr/include/${_lib} ${_host_headers}/${_lib} SYMBOLIC)
endforeach()
add_library(trellion_host_headers INTERFACE)
target_include_directories(trellion_host_headers SYSTEM INTERFACE ${_host_headers})
target_compile_definitions(trellion_host_headers INTERFACE FMT_HEADER_ONLY)

# Lightly optimised and without debug information: CI builds this on two cores, and debug information
# nearly doubles the compile time of these header-heavy files.
set(CMAKE_CXX_FLAGS_RELEASE "-O1 -DNDEBUG")

# Wine runs the programs without the toolchain's DLLs on its path: link the runtime in.
add_link_options(-static)

find_package(Threads REQUIRED)
enable_testing()
include(cmake/TrellionTest.cmake)

set(_src ${PROJECT_SOURCE_DIR}/src)
file(GLOB _core CONFIGURE_DEPENDS ${_src}/core/*.cpp)
# Left out: the libcurl client, ICU's case mapping, and the local-time texts (POSIX time calls).
list(REMOVE_ITEM _core ${_src}/core/http_curl.cpp ${_src}/core/utf8_case.cpp ${_src}/core/time_text.cpp)
add_library(trellion_core STATIC ${_core})
target_include_directories(trellion_core PUBLIC ${_src})
target_link_libraries(trellion_core PUBLIC trellion_host_headers Threads::Threads)
trellion_precompile(trellion_core)

file(GLOB _shell CONFIGURE_DEPENDS ${_src}/shell/*.cpp ${_src}/shell/headless/*.cpp ${_src}/platform/*.cpp
     ${_src}/platform/fake/*.cpp)
# The updater verifies and installs the Linux package (OpenSSL, ELF headers): its plug-in commands
# answer that updates are not available here.
list(REMOVE_ITEM _shell ${_src}/shell/updater.cpp)
list(APPEND _shell ${_src}/shell/windows/updater_unavailable.cpp)
add_library(trellion_shell STATIC ${_shell})
target_link_libraries(trellion_shell PUBLIC trellion_core)
trellion_precompile(trellion_shell)

add_subdirectory(${_src}/platform/windows ${CMAKE_BINARY_DIR}/src/platform/windows)

# GoogleTest from Debian's source package, built for the target.
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# Of core's tests, those of the pieces built here: the concurrency primitives on Windows threads.
trellion_add_test(core_tests SOURCES ${PROJECT_SOURCE_DIR}/tests/core/sync_test.cpp LIBS trellion_core
                  LABELS "windows")
file(GLOB _tests CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/platform_windows/*_test.cpp)
trellion_add_test(platform_windows_tests SOURCES ${_tests} LIBS trellion_platform_windows LABELS "windows")
