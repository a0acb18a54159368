/*
 * Resolves the per-app data folder from the environment, and the running program's own path.
 */
#include <cstdlib>

#include "shell/backend.h"

namespace shell {

core::Result<std::filesystem::path> default_app_data_dir(std::string_view identifier) {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // Only an absolute XDG_DATA_HOME counts; an unset, empty or relative one falls back to
    // HOME/.local/share.
    if (xdg && *xdg == '/')
        return std::filesystem::path(xdg) / identifier;
    const char* home = std::getenv("HOME");
    if (!home || *home != '/')
        return core::fail("could not find the home directory");
    return std::filesystem::path(home) / ".local" / "share" / identifier;
}

core::Result<std::filesystem::path> program_file() {
    // Computed once, on the first call; a failure is cached too, so later calls return the same
    // error.
    static const core::Result<std::filesystem::path> file = []() -> core::Result<std::filesystem::path> {
        std::error_code ec;
        std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (ec)
            return core::fail("could not find the program's own file: " + ec.message());
        return path;
    }();
    return file;
}

}  // namespace shell
