// Which sessions an adoption may replace, and which an idle stop may end, against the dev service.
#include <gtest/gtest.h>

#include <functional>

#include "auth/token.h"
#include "session/coach.h"
#include "timer/adoption.h"
#include "timer/idle_watchdog.h"
#include "timer/session_tracking.h"
#include "timer_fixture.h"

using namespace std::chrono_literals;
using testing_support::TimerFixture;

namespace {

// Session ids in the table: nullptr is no session, "" a session without an id, "T" the timer that
// runs on the service.
struct Scene {
    // The fixture belongs to the loop body, so a Scene lives only as long as one case.
    TimerFixture& t;
    // The id the service gave the timer started for this case; id("T") resolves to it.
    std::string timer_id;

    // Maps a table name to a session id: nullptr and "" both give no id, "T" gives the started
    // timer's id, and any other name is used as the id itself.
    std::optional<std::string> id(const char* name) const {
        if (!name || !*name)
            return std::nullopt;
        return std::string(name) == "T" ? timer_id : std::string(name);
    }
    // nullptr tracks nothing; "" starts tracking in w1 without a sessionId member, so that session
    // has no id.
    void track(const char* name) {
        if (!name)
            return;
        core::json::Ordered args = {{"workspaceId", "w1"}};
        if (*name)
            args["sessionId"] = *id(name);
        ASSERT_TRUE(t.f().call("start_session_tracking", args).ok);
    }
    // Finds the running timer with the stored auth token and adopts it, passing the id of the
    // session the caller saw. The return value is ignored because each case checks the outcome
    // through the current id, events, stop requests and notifications.
    void adopt(const char* expected) {
        auto lookup = timer::find_running_timer(t.app(), auth::read_auth_token(t.app()));
        ASSERT_TRUE(lookup.timer);
        (void)timer::adopt_running_timer(t.app(), *lookup.timer, id(expected));
    }
};

TEST(AdoptionGuard, OnlyTheSessionTheCallerSawIsReplacedAndOnlyItsOwnStopIsTold) {
    struct Case {
        const char* name;
        const char* tracked;  // before
        std::function<void(Scene&)> act;
        const char* after;
        bool adopted;
        std::optional<std::uint64_t> idle_stop;  // the idle seconds the stop request carried
        bool told;                               // notified and "auto-stopped" emitted
    } cases[] = {
        {"nothing tracked, nothing seen", nullptr, [](Scene& s) { s.adopt(nullptr); }, "T", true},
        {"the session seen ended meanwhile", nullptr, [](Scene& s) { s.adopt("S1"); }, nullptr, false},
        {"a session started meanwhile", "S1", [](Scene& s) { s.adopt(nullptr); }, "S1", false},
        {"another session replaced the one seen", "S2", [](Scene& s) { s.adopt("S1"); }, "S2", false},
        {"the session seen gives way", "S1", [](Scene& s) { s.adopt("S1"); }, "T", true},
        {"already this timer", "T", [](Scene& s) { s.adopt("T"); }, "T", false},
        {"a session without an id, nothing seen", "", [](Scene& s) { s.adopt(nullptr); }, "", false},
        {"a session without an id, one seen", "", [](Scene& s) { s.adopt("S1"); }, "", false},
        // Input before this desktop took the timer on is not idleness of it: the stop comes 600 s
        // after that, not at the first tick.
        {"taken on after two hours away", "T",
         [](Scene& s) {
             // Two hours of idleness are reported, yet the expected stop request carries 600 idle
             // seconds.
             s.t.idle->set_idle(2h);
             s.t.ticks(20);
         },
         nullptr, false, 600u, true},
        {"the stopped session is no longer current", "S1",
         [](Scene& s) {
             // An idle stop is marked pending for S0 while S1 is tracked. The auto-stop leaves S1
             // current, sends no stop request and tells no one, and the check after the act shows
             // the pending mark cleared.
             auto& coach = s.t.app().state<session::CoachState>();
             session::set_idle_stop_pending(coach, {"w1", "S0", 600});
             timer::auto_stop_for_idle(s.t.app(), {"w1", "S0", 600});
         },
         "S1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture per case, so event, request and notification counts start from zero.
        TimerFixture t;
        session::RECORDING_ALLOWED = true;
        // Every case starts with timer T running on the service in w1.
        Scene scene{t, t.server().start_timer({"w1", "WEB", "WEB-12", std::nullopt, "u_mara"}).id};
        scene.track(c.tracked);
        c.act(scene);

        auto now = timer::current_timer_id(t.app());
        // For "" a tracked session is expected whose id is absent, which is also what id("")
        // gives.
        EXPECT_EQ(now.has_value(), c.after != nullptr);
        if (now && c.after) {
            EXPECT_EQ(*now, scene.id(c.after));
        }
        EXPECT_EQ(t.events("brannoval:timer-adopted").size(), c.adopted ? 1u : 0u);
        // The * matches any workspace in the stop path.
        auto stops = t.server().requests("POST", "/api/workspaces/*/time/timer/stop");
        EXPECT_EQ(stops.size(), c.idle_stop ? 1u : 0u);
        if (c.idle_stop && !stops.empty()) {
            EXPECT_EQ(stops[0].json_body(),
                      (nlohmann::json{{"reason", "idle"}, {"idleSeconds", *c.idle_stop}}));
        }
        EXPECT_EQ(t.app().notifications().size(), c.told ? 1u : 0u);
        EXPECT_EQ(t.events("brannoval:auto-stopped").size(), c.told ? 1u : 0u);
        EXPECT_NE((**t.app().state<session::CoachState>().idle_stop.lock()).phase,
                  session::IdleStop::Phase::Pending);
    }
}

}  // namespace
