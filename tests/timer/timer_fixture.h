/*
 * Test fixture that starts a dev service on a free port and, unless signed out, writes a token the
 * service issued into an in-memory credential store. It then builds an AppFixture whose setup
 * callback installs the service endpoints, that store, a fake input-idle source on the app's clock
 * and a fake foreground probe. The service's clock starts at a new fake clock's wall time, and
 * step moves it along with the app's clock. Helpers read the tracked session, start tracking, pick
 * emitted events by name and window, and list service requests as "METHOD path". RECORDING_ALLOWED
 * is reset to false on both construction and destruction, so consent given in one test never
 * carries into the next.
 */
#pragma once
#include <devservice/server.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/config.h"
#include "platform/credential_store.h"
#include "platform/fake/foreground_fake.h"
#include "platform/fake/input_idle_fake.h"
#include "platform/fake/memory_credential_store.h"
#include "platform/input_idle.h"
#include "session/consent.h"
#include "session/session_state.h"
#include "support/app_fixture.h"

namespace testing_support {

// The whole program on the headless shell against the dev service, with made-up input idleness and
// foreground windows, signed in unless asked otherwise. The service's clock follows the program's.
class TimerFixture {
public:
    enum class SignedIn { Yes, No };
    explicit TimerFixture(SignedIn signed_in = SignedIn::Yes)
        : m_server(devservice::Options{.port = 0, .live_ping_interval = std::chrono::milliseconds(0)}) {
        m_server.start();
        if (signed_in == SignedIn::Yes)
            (void)credentials->write("Brannovale/auth_token", m_server.issue_token().token);
        const host::Endpoints endpoints{"dev", m_server.api_base(), m_server.base_url(), m_server.ws_base(),
                                        m_server.releases_base()};
        m_server.set_now(core::FakeClock().wall_now());
        m_app = std::make_unique<AppFixture>(
            shell::headless::HeadlessOptions{}, true, [&](shell::headless::HeadlessApp& app) {
                // idle is created inside the callback because it needs the app's clock; until the
                // callback runs it stays null.
                idle = std::make_shared<platform::fake::FakeInputIdle>(app.clock());
                app.manage<host::Endpoints>(endpoints);
                app.manage<platform::CredentialStoreState>(platform::CredentialStoreState{credentials});
                app.manage<platform::InputIdleState>(platform::InputIdleState{idle});
                app.manage<platform::ForegroundProbeState>(platform::ForegroundProbeState{probe});
            });
        session::RECORDING_ALLOWED = false;
    }
    // The server is stopped in the body, before m_app is destroyed, since members are destroyed
    // only after the body ends.
    ~TimerFixture() {
        session::RECORDING_ALLOWED = false;
        // Ends requests the service holds, so no worker waits for its time-out at teardown.
        m_server.stop();
    }

    devservice::Server& server() { return m_server; }
    AppFixture& f() { return *m_app; }
    shell::headless::HeadlessApp& app() { return m_app->app(); }
    core::FakeClock& clock() { return m_app->clock(); }

    // Moves the clock and waits until `loops` background loops (the watchdog and presence at least)
    // wait again; the service's clock moves along.
    void step(core::Duration d, std::size_t loops = AppFixture::kStartupLoops) {
        // The service's clock is set to the target time before the app's clock moves, so the loops
        // that wake see the new service time; from T, step(30s) sets the service to T+30s.
        m_server.set_now(clock().wall_now() + std::chrono::duration_cast<core::WallTime::duration>(d));
        ASSERT_TRUE(clock().advance_and_settle(d, loops));
    }
    // Each tick is 30 s, so ticks(20) moves both clocks 600 s.
    void ticks(int n, std::size_t loops = AppFixture::kStartupLoops) {
        for (int i = 0; i < n; ++i)
            step(std::chrono::seconds(30), loops);
    }

    std::optional<session::TrackedSession> tracked() {
        return **app().state<session::SessionState>().session.lock();
    }
    void track(const std::string& workspace, const std::string& session_id) {
        ASSERT_TRUE(
            f().call("start_session_tracking", {{"workspaceId", workspace}, {"sessionId", session_id}}).ok);
    }

    // Only payloads whose event name and window both match are kept; the window defaults to
    // "main".
    std::vector<core::json::Ordered> events(const std::string& name, const std::string& window = "main") {
        std::vector<core::json::Ordered> out;
        for (const auto& e : app().emitted())
            if (e.event == name && e.window == window)
                out.push_back(e.payload);
        return out;
    }
    std::vector<std::string> request_paths() {
        std::vector<std::string> out;
        for (const auto& r : m_server.requests())
            out.push_back(r.method + " " + r.path);
        return out;
    }

    // Declared before m_server and m_app, so the store exists when the constructor body writes the
    // token and when the setup callback installs it.
    std::shared_ptr<platform::fake::MemoryCredentialStore> credentials =
        std::make_shared<platform::fake::MemoryCredentialStore>();
    std::shared_ptr<platform::fake::FakeForegroundProbe> probe =
        std::make_shared<platform::fake::FakeForegroundProbe>();
    std::shared_ptr<platform::fake::FakeInputIdle> idle;

private:
    devservice::Server m_server;
    // Held by pointer so the app is built in the constructor body, only after the server has
    // started and its endpoints are known.
    std::unique_ptr<AppFixture> m_app;
};

}  // namespace testing_support
