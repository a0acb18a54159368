/*
 * Runs the app without a UI toolkit: it builds a clock, a runtime and data-folder options, starts
 * a HeadlessApp with the handlers, then blocks until the app reports an exit code, which becomes
 * run's return value.
 */
#include <cstdio>
#include <cstdlib>

#include "shell/backend.h"
#include "shell/headless/headless_app.h"

namespace shell {
namespace {

class HeadlessBackend final : public Backend {
public:
    int run(AppConfig config, Handlers handlers) override {
        core::RealClock clock;
        core::Runtime runtime;
        headless::HeadlessOptions options;
        auto dir = default_app_data_dir(config.identifier);
        // A data folder that cannot be found is not fatal here; the error travels in the options
        // instead.
        if (dir)
            options.data_dir = *dir;
        else
            options.data_dir_error = dir.error();
        headless::HeadlessApp app(clock, runtime, std::move(config), std::move(options));
        if (auto setup = app.start(std::move(handlers)); !setup)
            fatal("Failed to setup app: " + setup.error());
        std::optional<int> code;
        while (!(code = app.wait_exit(std::chrono::hours(24))))
            ;
        return *code;
    }
};

}  // namespace

std::unique_ptr<Backend> make_headless_backend() { return std::make_unique<HeadlessBackend>(); }

}  // namespace shell
