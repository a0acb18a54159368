#pragma once
#include <filesystem>
#include <memory>
#include <string_view>

#include "core/result.h"
#include "shell/app.h"
#include "shell/config.h"

namespace shell {

// A way to run the application: builds the shell from the configuration, creates the configured
// windows and tray, calls the setup hook once and runs the event loop until the program exits.
class Backend {
public:
    virtual ~Backend() = default;
    // Answers the exit code. A failed setup hook is fatal ("Failed to setup app: {}").
    virtual int run(AppConfig config, Handlers handlers) = 0;
};

// The backend the executable was built with.
std::unique_ptr<Backend> make_backend(int argc, char** argv);

// Runs without a display, in memory (CI, tests).
std::unique_ptr<Backend> make_headless_backend();

// The per-user data folder of the application: $XDG_DATA_HOME (default ~/.local/share) joined with
// the identifier.
core::Result<std::filesystem::path> default_app_data_dir(std::string_view identifier);

// This process's program file as it was when first asked: an installed update replaces the file, and a
// restart starts what is there then. The backend asks at start, before anything can replace it.
core::Result<std::filesystem::path> program_file();

}  // namespace shell
