// A tracked session in the whole program: the tracker writes entries, the activity sync sends them to
// the dev service and heartbeats the timer.
#include <devservice/server.h>
#include <gtest/gtest.h>

#include "activity_fixture.h"
#include "auth/token.h"
#include "host/config.h"

using namespace std::chrono_literals;

namespace {

struct Service {
    Service() { server.start(); }
    devservice::Server server{{.port = 0, .live_ping_interval = 0ms}};
};

class TrackedSession : public ::testing::Test {
protected:
    TrackedSession()
        : fx([this](shell::headless::HeadlessApp& app) {
              const auto& s = service.server;
              app.manage<host::Endpoints>(
                  host::Endpoints{"dev", s.api_base(), s.base_url(), s.ws_base(), s.releases_base()});
          }) {}

    Service service;
    testing_support::ActivityFixture fx;
};

}  // namespace

TEST_F(TrackedSession, EntriesReachTheService) {
    auto& server = service.server;
    ASSERT_TRUE(fx.credentials->write(auth::kAuthTokenTarget, server.issue_token().token).ok());
    std::string session = server.start_timer({"w1", "WEB", "WEB-12", std::nullopt, "u_mara"}).id;

    fx.probe->show("code", "index.html - site");
    ASSERT_TRUE(fx.f.call("start_session_tracking", {{"workspaceId", "w1"}, {"sessionId", session}}).ok);
    ASSERT_TRUE(
        fx.f.call("start_tracking", {{"sessionId", session}, {"taskId", "WEB-12"}, {"workspaceId", "w1"}})
            .ok);
    ASSERT_TRUE(fx.f.call("start_activity_sync", {{"workspaceId", "w1"}, {"projectId", "WEB"}}).ok);
    fx.settle(2);
    for (int t = 3; t <= 330; t += 3) {
        if (t % 30 == 0)
            fx.probe->show(t % 60 == 0 ? "firefox" : "code",
                           "page " + std::to_string(t) + " - Mozilla Firefox");
        fx.step(3s, 2);
    }
    EXPECT_FALSE(server.entries(session).empty()) << "the periodic pass at 300 s sent what was finished";

    // The end of the session, as the web interface stops it.
    ASSERT_TRUE(fx.f.call("stop_tracking").ok);
    fx.wait_for_tasks(1);
    std::size_t waiting = fx.rows().size();
    EXPECT_GT(waiting, 0u);
    ASSERT_TRUE(fx.f.call("stop_activity_sync").ok);
    fx.settle(1);
    fx.f.clock().advance(2s);
    fx.wait_for_tasks();

    EXPECT_TRUE(fx.rows().empty());
    auto uploaded = server.entries(session);
    EXPECT_EQ(uploaded.size(), 11u);  // 12 windows; the last one, stopped at once, lasted no time
    std::set<std::string> kinds;
    for (const auto& e : uploaded) {
        EXPECT_EQ(e.workspace_id, "w1");
        EXPECT_EQ(e.deliveries, 1);
        kinds.insert(e.item["kind"].get<std::string>());
    }
    EXPECT_EQ(kinds, (std::set<std::string>{"app", "browser", "file"}));
    EXPECT_GE(server.requests("POST", "/api/workspaces/w1/time/timer/heartbeat").size(), 6u);
    EXPECT_TRUE(server.timer_session(session)->last_heartbeat_at.has_value());
}
