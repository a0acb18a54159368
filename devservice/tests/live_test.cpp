// The live channel: tickets, ping/pong, timer messages and pushed messages.

#include "service_fixture.h"

namespace devservice::testing {
namespace {

using json = nlohmann::json;

class LiveTest : public ServiceTest {
protected:
    // Each call signs in afresh and asks for a ticket for the given workspace, returning an empty
    // string when the answer carries none.
    std::string ticket(const std::string& workspace = "w1") {
        const auto answer = http_post(port(), "/api/workspaces/" + workspace + "/time/ws-ticket",
                                      json::object(), signed_in_token());
        return answer.json()["data"].value("ticket", "");
    }
};

TEST_F(LiveTest, ATicketAdmitsOneConnection) {
    const std::string t = ticket();
    // A ticket opens one connection, which starts with a ready message naming its workspace.
    // Reusing the ticket or giving none is refused with 401.
    LiveClient first(port());
    ASSERT_EQ(first.connect("/api/time/ws?ticket=" + t), 101u);
    EXPECT_EQ(first.read_type("ready").value_or(json())["workspaceId"], "w1");

    LiveClient second(port());
    EXPECT_EQ(second.connect("/api/time/ws?ticket=" + t), 401u);
    LiveClient none(port());
    EXPECT_EQ(none.connect("/api/time/ws"), 401u);

    // drop_live returns how many connections it closed, one here, and the dropped client's next
    // read fails.
    EXPECT_EQ(server.drop_live({.workspace_id = "w1"}), 1u);
    EXPECT_FALSE(first.read().has_value()) << "a dropped connection is closed by the service";
}

TEST_F(LiveTest, APushedPingIsAnsweredWithPong) {
    LiveClient client(port());
    ASSERT_EQ(client.connect("/api/time/ws?ticket=" + ticket()), 101u);
    ASSERT_TRUE(client.read_type("ready"));

    // push_live returns the number of connections reached. The client's pong is then seen by the
    // server within 2s.
    EXPECT_EQ(server.push_live({{"type", "ping"}}), 1u);
    ASSERT_TRUE(client.read_type("ping"));
    client.send({{"type", "pong"}});
    EXPECT_TRUE(
        server.wait_for_live_message([](const json& m) { return m.value("type", "") == "pong"; }, 2s));
}

TEST_F(LiveTest, TimersStartedAndStoppedElsewhereReachTheirWorkspaceOnly) {
    LiveClient studio(port());
    LiveClient side(port());
    ASSERT_EQ(studio.connect("/api/time/ws?ticket=" + ticket("w1")), 101u);
    ASSERT_EQ(side.connect("/api/time/ws?ticket=" + ticket("w2")), 101u);
    ASSERT_TRUE(studio.read_type("ready"));
    ASSERT_TRUE(side.read_type("ready"));

    // A timer started in w1 reaches the w1 client as timer.started, carrying the session id and
    // the default user.
    const TimerSession started =
        server.start_timer({.workspace_id = "w1", .project_code = "WEB", .task_code = "WEB-12"});
    const auto heard = studio.read_type("timer.started");
    ASSERT_TRUE(heard);
    EXPECT_EQ((*heard)["session"]["id"], started.id);
    EXPECT_EQ((*heard)["session"]["userId"], "u_mara");

    // The stop reason given here comes back as the session's endReason.
    server.stop_timer("w1", kDefaultUserId, "by_other");
    const auto stopped = studio.read_type("timer.stopped");
    ASSERT_TRUE(stopped);
    EXPECT_EQ((*stopped)["session"]["endReason"], "by_other");

    // The push goes to w2 only, so the w2 client's first message being hello shows that no timer
    // message from w1 reached it earlier.
    EXPECT_EQ(server.push_live({{"type", "hello"}}, {.workspace_id = "w2"}), 1u);
    EXPECT_EQ(side.read().value_or(json())["type"], "hello") << "w2 hears nothing of w1's timers";
}

}  // namespace
}  // namespace devservice::testing
