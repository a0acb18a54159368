#pragma once
#include <devservice/server.h>

#include <memory>

#include "host/config.h"
#include "platform/credential_store.h"
#include "platform/fake/memory_credential_store.h"
#include "session/coach.h"
#include "session/consent.h"
#include "support/app_fixture.h"

namespace testing_support {

// The program on the headless shell, talking to the dev service on an ephemeral loopback port,
// with its token in an in-memory credential store.
class ServiceFixture {
public:
    ServiceFixture()
        : m_server(devservice::Options{.port = 0, .live_ping_interval = std::chrono::milliseconds(0)}) {
        m_server.start();
        const host::Endpoints endpoints{"dev", m_server.api_base(), m_server.base_url(), m_server.ws_base(),
                                        m_server.releases_base()};
        m_app = std::make_unique<AppFixture>(
            shell::headless::HeadlessOptions{}, true, [&](shell::headless::HeadlessApp& app) {
                app.manage<host::Endpoints>(endpoints);
                app.manage<platform::CredentialStoreState>(platform::CredentialStoreState{m_store});
            });
    }

    devservice::Server& server() { return m_server; }
    platform::fake::MemoryCredentialStore& store() { return *m_store; }
    AppFixture& fx() { return *m_app; }
    shell::headless::HeadlessApp& app() { return m_app->app(); }
    session::CoachState& coach() { return app().state<session::CoachState>(); }
    std::optional<std::string> token() const { return m_store->secret("Brannovale/auth_token"); }

    // What belongs to the signed-in user, the coach in every part and the recording consent, set up
    // to see a change of account reset it.
    void dirty_account_state() {
        session::set_nudge_enabled(coach(), true);
        session::mark_raised(coach(), m_app->clock());
        session::set_recording_allowed(true);
    }
    bool account_state_was_reset() {
        return !session::nudge_enabled(coach()) && !session::raised_recently(coach(), m_app->clock()) &&
               !session::RECORDING_ALLOWED;
    }

private:
    devservice::Server m_server;
    std::shared_ptr<platform::fake::MemoryCredentialStore> m_store =
        std::make_shared<platform::fake::MemoryCredentialStore>();
    std::unique_ptr<AppFixture> m_app;
};

}  // namespace testing_support
