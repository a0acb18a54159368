#pragma once
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "app/events.h"
#include "app/startup.h"
#include "core/clock.h"
#include "core/runtime.h"
#include "host/config.h"
#include "shell/headless/headless_app.h"
#include "support/temp_dir.h"

namespace testing_support {

// The whole program on the headless shell with a fake clock and a temporary data folder.
class AppFixture {
public:
    using BeforeStart = std::function<void(shell::headless::HeadlessApp&)>;

    // `before_start` registers the test's own states (fakes, endpoints) before setup runs.
    explicit AppFixture(shell::headless::HeadlessOptions options = {}, bool start = true,
                        BeforeStart before_start = {}) {
        app::EXIT_INTERCEPTED = false;
        if (options.data_dir.empty())
            options.data_dir = m_root.path() / "data" / host::kIdentifier;
        m_app = std::make_unique<shell::headless::HeadlessApp>(
            m_clock, m_runtime, host::build_config(endpoints()), std::move(options));
        if (before_start)
            before_start(*m_app);
        m_app->manage<host::Endpoints>(endpoints());
        if (start) {
            m_setup = m_app->start(app::handlers());
            // The idle watchdog and presence run their first pass at start-up; tests count waits
            // from when both are parked again.
            if (m_setup.ok())
                (void)m_clock.wait_for_parked(kStartupLoops);
        }
    }
    explicit AppFixture(BeforeStart before_start) : AppFixture({}, true, std::move(before_start)) {}
    ~AppFixture() { m_app.reset(); }

    // Background loops the setup hook starts: the idle watchdog and presence.
    static constexpr std::size_t kStartupLoops = 2;

    static host::Endpoints endpoints() {
        return {"dev", "http://127.0.0.1:9/api", "http://127.0.0.1:9", "ws://127.0.0.1:9",
                "http://127.0.0.1:9/rel"};
    }

    shell::headless::HeadlessApp& app() { return *m_app; }
    core::FakeClock& clock() { return m_clock; }
    const std::filesystem::path& root() const { return m_root.path(); }
    const core::Result<void>& setup_result() const { return m_setup; }

    // Calls a command from `window` and waits for its answer.
    shell::Answer call(const std::string& name, core::json::Ordered args = core::json::Ordered::object(),
                       const std::string& window = "main") {
        auto f = m_app->invoke(window, name, std::move(args));
        if (f.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
            return shell::Answer::failure("test: no answer within 20 s");
        return f.get();
    }

private:
    TempDir m_root;
    core::FakeClock m_clock;
    core::Runtime m_runtime;
    std::unique_ptr<shell::headless::HeadlessApp> m_app;
    core::Result<void> m_setup;
};

}  // namespace testing_support
