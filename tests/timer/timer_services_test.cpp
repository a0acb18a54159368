// The timer session services of the running program against the dev service: adoption, the idle
// watchdog, presence and the quit sequence, on the fake clock.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <vector>

#include "activity/tracker.h"
#include "core/log.h"
#include "core/time_text.h"
#include "session/coach.h"
#include "timer/quit.h"
#include "timer_fixture.h"

using namespace std::chrono_literals;
using testing_support::AppFixture;
using testing_support::TimerFixture;

namespace {

constexpr const char* kStop = "/api/workspaces/*/time/timer/stop";
constexpr const char* kClosed = "/api/workspaces/*/time/desktop/closed";

devservice::TimerSession start_elsewhere(TimerFixture& t, const char* workspace = "w1",
                                         const char* project = "WEB", const char* task = "WEB-12") {
    return t.server().start_timer({workspace, project, task, std::nullopt, "u_mara"});
}

// The day's ledger file of the fixture's program.
std::filesystem::path ledger_file(TimerFixture& t) {
    return t.f().root() / "data" / host::kIdentifier / "kv-daily_ledger.json";
}

std::optional<core::json::Json> read_ledger(TimerFixture& t) {
    return core::json::parse(testing_support::read_file(ledger_file(t)));
}

}  // namespace

// A timer started elsewhere is adopted on the second tick without a session (the watchdog looks
// every other tick), its activity is recorded and uploaded, and quitting stops it on the service,
// counts it in the ledger and says "closed" before the program ends.
TEST(TimerServices, AdoptsATimerStartedElsewhereAndQuitsInOrder) {
    TimerFixture t;
    session::RECORDING_ALLOWED = true;
    const core::WallTime t0 = t.clock().wall_now();
    t.server().set_now(t0 - 600s);
    auto started = start_elsewhere(t);
    t.server().set_now(t0);

    t.step(30s);
    EXPECT_FALSE(t.tracked()) << "this tick does not look for a timer";
    t.step(30s, 4);  // the tracker and the activity sync now run beside the watchdog and presence
    auto session = t.tracked();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->session_id, started.id);
    EXPECT_EQ(session->workspace_id, "w1");
    EXPECT_EQ(session->started_at, t0 - 600s);
    EXPECT_EQ(session->tracked_since, t0 + 60s);
    EXPECT_TRUE(**t.app().state<activity::TrackerState>().running.lock());

    auto adopted = t.events("brannoval:timer-adopted");
    ASSERT_EQ(adopted.size(), 1u);
    core::json::Ordered expected = {{"id", started.id},
                                    {"workspaceId", "w1"},
                                    {"projectCode", "WEB"},
                                    {"taskCode", "WEB-12"},
                                    {"taskTitle", started.task_title},
                                    {"sectionId", nullptr},
                                    {"sectionName", nullptr},
                                    {"startedAt", adopted[0]["startedAt"]},
                                    {"elapsed", 660},  // against the service's Date
                                    {"observedAtMs", 1'800'000'060'000}};
    EXPECT_EQ(adopted[0].dump(), expected.dump());
    EXPECT_EQ(
        core::parse_rfc3339(adopted[0]["startedAt"].get<std::string>()),
        core::UtcTime(std::chrono::duration_cast<std::chrono::nanoseconds>((t0 - 600s).time_since_epoch())));
    ASSERT_TRUE(t.server().wait_for_request("POST", "/api/workspaces/w1/time/timer/heartbeat", 5s));

    // Two windows, so the tracker writes an entry for the first.
    t.probe->show("code", "main.cpp - editor");
    t.step(3s, 4);
    t.probe->show("firefox", "Docs");
    t.step(3s, 4);

    t.server().clear_requests();
    t.app().request_exit(0);
    // The loops were told to stop before the stop request went out. Then parked: watchdog, presence,
    // the activity sync's grace and the quit's settle wait.
    ASSERT_TRUE(t.server().wait_for_request("POST", kStop, 5s));
    // The windows were told before the stop went out: the session is this quit's to count.
    auto quitting = t.events("brannoval:quitting");
    ASSERT_EQ(quitting.size(), 1u);
    EXPECT_EQ(quitting[0].dump(), R"({"sessionId":")" + started.id + R"("})");
    ASSERT_TRUE(t.clock().wait_for_parked(4));
    t.clock().advance(2s);  // the activity sync's last pass
    ASSERT_TRUE(t.server().wait_for_request("POST", "/api/workspaces/w1/time/sessions/*/entries", 5s));
    ASSERT_TRUE(t.clock().wait_for_parked(3));
    EXPECT_FALSE(t.app().exit_code()) << "the settle wait is 3.5 s";
    t.clock().advance(1500ms);
    ASSERT_EQ(t.app().wait_exit(), 0);

    auto order = t.request_paths();
    auto at = [&](const std::string& what) {
        return std::find(order.begin(), order.end(), what) - order.begin();
    };
    auto stop_at = at("POST /api/workspaces/w1/time/timer/stop");
    auto closed_at = at("POST /api/workspaces/w1/time/desktop/closed");
    ASSERT_LT(stop_at, static_cast<long>(order.size()));
    ASSERT_LT(closed_at, static_cast<long>(order.size()));
    EXPECT_LT(stop_at, closed_at);
    auto stop = t.server().requests("POST", kStop);
    ASSERT_EQ(stop.size(), 1u);
    EXPECT_EQ(stop[0].json_body(), (nlohmann::json{{"reason", "quit"}, {"idleSeconds", 0}}));
    EXPECT_EQ(t.server().timer_session(started.id)->end_reason, "quit");
    EXPECT_FALSE(t.server().entries(started.id).empty()) << "the session's activity reached the service";
    EXPECT_FALSE(t.tracked());

    // 600 s before adoption, 66 s after it, 3.5 s settle.
    EXPECT_EQ(testing_support::read_file(ledger_file(t)),
              R"({"date":")" + core::local_date_text(t0) + R"(","sessions":1,"totalSec":669})");
}

TEST(TimerServices, SyncRunningTimerAdoptsOnlyWithConsent) {
    TimerFixture t;
    EXPECT_EQ(t.f().call("sync_running_timer").value.dump(),
              R"({"running":null,"holding":false,"needsNotice":false})");

    auto started = start_elsewhere(t, "w2", "GAME", "GAME-2");
    auto answer = t.f().call("sync_running_timer");
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(answer.value["running"]["id"], started.id);
    EXPECT_EQ(answer.value["running"]["workspaceId"], "w2");
    EXPECT_FALSE(answer.value["holding"]);
    EXPECT_TRUE(answer.value["needsNotice"]);
    EXPECT_FALSE(t.tracked());

    session::RECORDING_ALLOWED = true;
    answer = t.f().call("sync_running_timer");
    EXPECT_TRUE(answer.value["holding"]);
    EXPECT_FALSE(answer.value["needsNotice"]);
    EXPECT_EQ(t.tracked()->session_id, started.id);
    answer = t.f().call("sync_running_timer");
    EXPECT_TRUE(answer.value["holding"]) << "already held: nothing to adopt";
    EXPECT_EQ(t.events("brannoval:timer-adopted").size(), 1u);

    t.server().add_fault({.method = "GET", .path = "/api/workspaces", .status = 500u, .times = 1});
    auto failed = t.f().call("sync_running_timer");
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.error, "Could not ask the server.");
}

TEST(TimerServices, ManyLookupsAtOnceAgainstASlowServiceAllAnswerAndTheProgramQuits) {
    TimerFixture t;
    auto started = start_elsewhere(t);
    // Far more lookups than the pool has places, each waiting for its per-workspace fetches.
    t.server().add_fault({.method = "GET", .path = "/api/workspaces/*/time/timer/current", .delay = 500ms});
    std::vector<std::future<shell::Answer>> lookups;
    for (int i = 0; i < 120; ++i)
        lookups.push_back(t.app().invoke("main", "sync_running_timer", core::json::Ordered::object()));
    int answered = 0;
    for (auto& lookup : lookups) {
        if (lookup.wait_for(30s) != std::future_status::ready)
            break;
        shell::Answer answer = lookup.get();
        ASSERT_TRUE(answer.ok) << answer.value.dump();
        EXPECT_EQ(answer.value["running"]["id"], started.id);
        ++answered;
    }
    ASSERT_EQ(answered, 120);
    t.server().clear_faults();
    t.app().request_exit(0);
    EXPECT_EQ(t.app().wait_exit(), 0);
}

TEST(TimerServices, FollowsATimerStoppedElsewhereButNotAnUnreadableAnswer) {
    TimerFixture t;
    auto started = start_elsewhere(t);
    t.track("w1", started.id);

    // An answer the desktop cannot read says nothing about the timer: the session stays.
    t.server().add_fault(
        {.method = "GET",
         .path = "/api/workspaces/w1/time/timer/current",
         .status = 200u,
         .body = R"({"data":{"id":")" + started.id + R"(","startedAt":"2027-01-15T07:00:00"}})"});
    t.server().stop_timer("w1", "u_mara", "manual");
    t.ticks(1);
    EXPECT_TRUE(t.tracked());
    EXPECT_TRUE(t.events("brannoval:auto-stopped").empty());

    t.server().clear_faults();
    t.ticks(1);
    EXPECT_FALSE(t.tracked());
    auto stopped = t.events("brannoval:auto-stopped");
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0].dump(), R"({"reason":"remote","sessionId":")" + started.id + R"("})");
}

TEST(TimerServices, FollowsATimerReplacedElsewhere) {
    TimerFixture t;
    session::RECORDING_ALLOWED = true;
    auto first = start_elsewhere(t);
    t.track("w1", first.id);
    t.server().stop_timer("w1", "u_mara", "manual");
    auto second = start_elsewhere(t, "w2", "GAME", "GAME-2");
    t.step(30s, 4);
    EXPECT_EQ(t.tracked()->session_id, second.id);
    EXPECT_EQ(t.tracked()->workspace_id, "w2");
    EXPECT_TRUE(t.events("brannoval:auto-stopped").empty());
}

// Ten minutes without input stop the timer on the service and here; the user is told, and offered
// the time back once active again.
TEST(TimerServices, IdleStopConfirmedThenBackFromIdle) {
    TimerFixture t;
    auto started = start_elsewhere(t);
    t.track("w1", started.id);
    t.ticks(19);
    EXPECT_TRUE(t.server().requests("POST", kStop).empty()) << "570 s idle: nothing";
    t.ticks(1);

    auto stop = t.server().requests("POST", kStop);
    ASSERT_EQ(stop.size(), 1u);
    EXPECT_EQ(stop[0].json_body(), (nlohmann::json{{"reason", "idle"}, {"idleSeconds", 600}}));
    EXPECT_FALSE(t.tracked());
    EXPECT_EQ(t.app().notifications(),
              (std::vector<std::pair<std::string, std::string>>{
                  {"Trellion", "Timer auto-stopped \u2014 you were idle for 10 minutes"}}));
    EXPECT_EQ(t.app().headless_window("main")->attention_requests(), 1);
    auto stopped = t.events("brannoval:auto-stopped");
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0].dump(),
              R"({"reason":"idle","sessionId":")" + started.id + R"(","idleSeconds":600})");

    t.ticks(1);
    EXPECT_TRUE(t.events("brannoval:back-from-idle").empty()) << "still idle";
    auto focus_calls = [&] {
        auto calls = t.app().headless_window("main")->calls();
        return std::count(calls.begin(), calls.end(), "set_focus");
    };
    auto focused_before = focus_calls();
    t.idle->touch();
    t.ticks(1);
    auto back = t.events("brannoval:back-from-idle");
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].dump(),
              R"({"workspaceId":"w1","sessionId":")" + started.id + R"(","awaySeconds":660})");
    EXPECT_EQ(focus_calls(), focused_before + 1) << "the main window comes forward";
}

// Five minutes of work without a timer make the watchdog look in every workspace; the pop-up opens
// only when that look finds no timer anywhere.
TEST(TimerServices, ReminderOnlyWhenEveryWorkspaceIsKnownToBeFree) {
    struct Case {
        const char* name;
        std::function<void(TimerFixture&)> arrange;
        bool popup;
    } cases[] = {
        {"no timer anywhere", [](TimerFixture&) {}, true},
        {"a timer in another workspace", [](TimerFixture& t) { start_elsewhere(t, "w2", "BOOK", "BOOK-1"); },
         false},
        {"a workspace cannot be asked",
         [](TimerFixture& t) {
             t.server().add_fault(
                 {.method = "GET", .path = "/api/workspaces/w2/time/timer/current", .status = 500u});
         },
         false},
        {"no workspaces",
         [](TimerFixture& t) {
             t.server().add_fault({.method = "GET", .path = "/api/workspaces", .body = R"({"data":[]})"});
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimerFixture t;
        c.arrange(t);
        ASSERT_TRUE(t.f().call("set_nudge_enabled", {{"enabled", true}}).ok);
        auto working = [&](int ticks) {
            for (int i = 0; i < ticks; ++i) {
                t.idle->touch();
                t.ticks(1);
            }
        };
        working(10);
        EXPECT_FALSE(t.app().window("nudge-1")) << "270 s of work";
        working(1);
        EXPECT_EQ(t.app().window("nudge-1") != nullptr, c.popup);
    }
}

TEST(TimerServices, UnconfirmedIdleStopKeepsTheSession) {
    struct Case {
        const char* name;
        std::optional<unsigned> status;
        std::optional<std::string> body;
    } cases[] = {
        {"data null", 200u, R"({"data":null})"},
        {"another timer's id", 200u, R"({"data":{"id":"someone-else"}})"},
        {"refused", 500u, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimerFixture t;
        auto started = start_elsewhere(t);
        t.track("w1", started.id);
        t.server().add_fault({.method = "POST", .path = kStop, .status = c.status, .body = c.body});
        t.ticks(21);
        EXPECT_EQ(t.server().requests("POST", kStop).size(), 2u) << "asked again on the next tick";
        EXPECT_EQ(t.tracked()->session_id, started.id);
        EXPECT_EQ((**t.app().state<session::CoachState>().idle_stop.lock()).phase,
                  session::IdleStop::Phase::None);
        EXPECT_TRUE(t.app().notifications().empty());
        EXPECT_TRUE(t.events("brannoval:auto-stopped").empty());
    }
}

TEST(TimerServices, IdleStopHeardRunsTheLocalStopOnce) {
    TimerFixture t;
    auto started = start_elsewhere(t);
    t.track("w1", started.id);
    EXPECT_EQ(t.f().call("idle_stop_heard", {{"sessionId", started.id}}).value, false) << "nothing pending";

    // The live channel reports the stop while the watchdog's request is still out.
    t.server().add_fault({.method = "POST", .path = kStop, .delay = 800ms});
    t.ticks(19);
    t.clock().advance(30s);
    ASSERT_TRUE(t.server().wait_for_request("POST", kStop, 5s));
    EXPECT_EQ(t.f().call("idle_stop_heard", {{"sessionId", started.id}}).value, true);
    EXPECT_FALSE(t.tracked());
    ASSERT_TRUE(t.clock().wait_for_parked(2));
    EXPECT_EQ(t.events("brannoval:auto-stopped").size(), 1u);
    EXPECT_EQ(t.app().notifications().size(), 1u);

    // Heard again after the stop was handled: done, nothing repeated; another session: not ours.
    EXPECT_EQ(t.f().call("idle_stop_heard", {{"sessionId", started.id}}).value, true);
    EXPECT_EQ(t.f().call("idle_stop_heard", {{"sessionId", "other"}}).value, false);
    EXPECT_EQ(t.events("brannoval:auto-stopped").size(), 1u);
    EXPECT_EQ(t.app().notifications().size(), 1u);
}

TEST(TimerServices, PresenceReportsTheRightWorkspace) {
    TimerFixture t;
    ASSERT_TRUE(t.server().wait_for_request("POST", "/api/workspaces/w1/time/desktop/alive", 5s))
        << "no session and no selection: the first workspace";
    t.step(30s);
    t.step(30s);
    // Two of these are the watchdog's looks for a timer to adopt (every other tick); presence asked once.
    EXPECT_EQ(t.server().requests("GET", "/api/workspaces").size(), 3u)
        << "the first workspace is remembered";
    EXPECT_EQ(t.server().requests("POST", "/api/workspaces/w1/time/desktop/alive").size(), 3u);

    ASSERT_TRUE(t.f().call("set_presence_workspace", {{"workspaceId", "w2"}}).ok);
    ASSERT_TRUE(t.server().wait_for_request("POST", "/api/workspaces/w2/time/desktop/alive", 5s))
        << "at once";
    ASSERT_TRUE(t.clock().wait_for_parked(2));
    ASSERT_TRUE(t.f().call("set_presence_workspace", {{"workspaceId", "w2"}}).ok);
    ASSERT_TRUE(t.f().call("set_presence_workspace", {{"workspaceId", nullptr}}).ok);
    ASSERT_TRUE(t.clock().wait_for_parked(2));
    EXPECT_EQ(t.server().requests("POST", "/api/workspaces/*/time/desktop/alive").size(), 4u)
        << "the same id again, or none, wakes nothing";

    // A session's workspace wins over the selection.
    ASSERT_TRUE(t.f().call("set_presence_workspace", {{"workspaceId", "w2"}}).ok);
    ASSERT_TRUE(t.server().wait_for_request("POST", "/api/workspaces/w2/time/desktop/alive", 5s, 2));
    ASSERT_TRUE(t.clock().wait_for_parked(2));
    // A session the service runs: the watchdog, woken by the same step, must not end it first.
    t.track("w1", start_elsewhere(t).id);
    t.step(30s);
    auto reports = t.server().presence_reports();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().workspace_id, "w1");
}

// A refused report forgets the cached first workspace only for 403 and 404, and only an accepted
// report moves the workspace that "closed" goes to.
TEST(TimerServices, PresenceRefusalsAndTheWorkspaceClosedGoesTo) {
    core::log::Capture log;
    // Presence says what went wrong at debug level only.
    struct DebugPresence {
        std::shared_ptr<spdlog::logger> logger = core::log::get("app_lib::session::presence");
        DebugPresence() { logger->set_level(spdlog::level::debug); }
        ~DebugPresence() { logger->set_level(spdlog::level::info); }
    } debug;
    TimerFixture t;
    constexpr const char* kAlive = "/api/workspaces/*/time/desktop/alive";
    ASSERT_TRUE(t.server().wait_for_request("POST", "/api/workspaces/w1/time/desktop/alive", 5s));
    ASSERT_TRUE(t.clock().wait_for_parked(2));
    // The list is asked for by presence's first pass and by the watchdog's adoption look (every
    // other tick); a further ask is presence's.
    auto lists = [&] { return t.server().requests("GET", "/api/workspaces").size(); };
    ASSERT_EQ(lists(), 2u);

    t.server().add_fault({.method = "POST", .path = kAlive, .status = 500u, .times = 1});
    t.step(30s);
    EXPECT_TRUE(log.contains("Presence: server answered 500 Internal Server Error"));
    t.step(30s);
    EXPECT_EQ(lists(), 3u) << "500: the cached workspace is kept";

    t.server().add_fault({.method = "POST", .path = kAlive, .status = 404u, .times = 1});
    t.step(30s);
    EXPECT_EQ(lists(), 3u);
    t.step(30s);
    EXPECT_EQ(lists(), 5u) << "404: the list is asked for again";

    // w2 is refused: "closed" still goes to w1, the last workspace the service accepted.
    t.server().add_fault({.method = "POST", .path = "/api/workspaces/w2/time/desktop/alive", .status = 403u});
    ASSERT_TRUE(t.f().call("set_presence_workspace", {{"workspaceId", "w2"}}).ok);
    ASSERT_TRUE(t.server().wait_for_request("POST", "/api/workspaces/w2/time/desktop/alive", 5s));
    ASSERT_TRUE(t.clock().wait_for_parked(2));
    t.app().request_exit(0);
    ASSERT_EQ(t.app().wait_exit(), 0);
    EXPECT_EQ(t.server().requests("POST", kClosed).size(), 1u);
    EXPECT_EQ(t.server().requests("POST", "/api/workspaces/w1/time/desktop/closed").size(), 1u);
}

TEST(TimerServices, QuitWithoutSessionSaysClosedWithinTheLimit) {
    core::log::Capture log;
    TimerFixture t;
    ASSERT_TRUE(t.server().wait_for_request("POST", "/api/workspaces/w1/time/desktop/alive", 5s));
    t.server().add_fault({.method = "POST", .path = kClosed, .stall = devservice::Stall::BeforeHead});
    t.app().request_exit(0);
    ASSERT_TRUE(t.server().wait_for_request("POST", "/api/workspaces/w1/time/desktop/closed", 5s));
    ASSERT_TRUE(t.clock().wait_for_parked(3));
    t.clock().advance(2499ms);
    ASSERT_TRUE(t.clock().wait_for_parked(3));
    EXPECT_FALSE(t.app().exit_code());
    t.clock().advance(1ms);
    ASSERT_EQ(t.app().wait_exit(), 0);
    EXPECT_TRUE(log.contains("Quit: closed not said in time"));
    EXPECT_TRUE(t.server().requests("POST", kStop).empty());
    EXPECT_TRUE(t.events("brannoval:quitting").empty());

    // The request left behind does not hold up the end of the process (which waits for every
    // worker) beyond the bound; the service still holds it.
    auto ending = std::chrono::steady_clock::now();
    t.app().runtime().shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - ending, 4s);
}

// A keyring that never answers (an unlock prompt nobody answers, a hung daemon): one exit request still
// ends the program within the sequence's own bounds, and the ledger counts the session.
TEST(TimerServices, AKeyringThatNeverAnswersHoldsUpTheQuitOnlyForTheReadLimit) {
    core::log::Capture log;
    auto t = std::make_unique<TimerFixture>();
    t->track("w1", "s-local");
    t->clock().set_wall(t->clock().wall_now() + 10min);
    // From now on every read waits for an unlock nobody gives. A read left behind outlives the
    // fixture: it shares what it touches.
    struct Prompt {
        std::atomic<int> reads{0};
        std::promise<void> asked;
        std::shared_future<void> first_read = asked.get_future().share();
        std::promise<void> unlock;
        std::shared_future<void> unlocked = unlock.get_future().share();
    };
    auto prompt = std::make_shared<Prompt>();
    t->credentials->before_read([prompt] {
        if (++prompt->reads == 1)
            prompt->asked.set_value();
        prompt->unlocked.wait();
    });
    struct Unlock {
        std::shared_ptr<Prompt> prompt;
        ~Unlock() { prompt->unlock.set_value(); }
    } unlock_at_end{prompt};

    t->app().request_exit(0);
    // The read runs on a thread of its own: on a busy machine it may reach the store only after the
    // sequence has begun waiting for it.
    ASSERT_EQ(prompt->first_read.wait_for(10s), std::future_status::ready) << "the quit reads the token";
    ASSERT_TRUE(t->clock().wait_for_parked(AppFixture::kStartupLoops + 1))
        << "waits for the read on the clock";
    t->clock().advance(timer::kQuitTokenReadLimit);
    ASSERT_TRUE(t->clock().wait_for_parked(AppFixture::kStartupLoops + 1))
        << "then for the rest of the settle time";
    t->clock().advance(timer::kQuitSettleTime - timer::kQuitTokenReadLimit);
    ASSERT_EQ(t->app().wait_exit(), 0) << "one exit request is enough";
    EXPECT_EQ(prompt->reads, 1) << "one read serves the stop and \"closed\"";
    EXPECT_TRUE(log.contains("Failed to read auth token: the credential store did not answer in 3 s"));
    EXPECT_TRUE(t->server().requests("POST", kStop).empty());
    EXPECT_TRUE(t->server().requests("POST", kClosed).empty());
    auto ledger = read_ledger(*t);
    ASSERT_TRUE(ledger);
    EXPECT_EQ((*ledger)["sessions"], 1);
    EXPECT_EQ((*ledger)["totalSec"], 603);

    // Nor does the end of the process wait for the read.
    auto ended = std::async(std::launch::async, [&] { t.reset(); });
    EXPECT_EQ(ended.wait_for(10s), std::future_status::ready) << "the shutdown waited for the keyring";
}

// A sequence still under way at the ceiling (here: a stop the service answers late) is cut short; the
// session is counted all the same, and only once.
TEST(TimerServices, AQuitCutShortAtTheCeilingStillCountsItsSessionOnce) {
    core::log::Capture log;
    TimerFixture t;
    ASSERT_TRUE(t.server().wait_for_request("POST", "/api/workspaces/w1/time/desktop/alive", 5s));
    t.track("w1", "s-local");
    t.clock().set_wall(t.clock().wall_now() + 10min);
    // Real time: the fake clock the ceiling counts on does not move it.
    t.server().add_fault({.method = "POST", .path = kStop, .delay = 3s});
    t.app().request_exit(0);
    ASSERT_TRUE(t.server().wait_for_request("POST", kStop, 5s));

    const auto ask = [&] {
        t.app().request_exit(0);
        t.app().drain_ui();
        return t.app().exit_code();
    };
    EXPECT_EQ(ask(), std::nullopt) << "held while the quit sequence runs";
    t.clock().advance(app::kQuitWaitCeiling - 1s);
    EXPECT_EQ(ask(), std::nullopt) << "still held just before the ceiling";
    t.clock().advance(1s);
    EXPECT_EQ(ask(), 0) << "the first request past the ceiling ends the program";
    EXPECT_TRUE(log.contains("Quit: the quit sequence has not ended in 15 s; exiting without it"));
    auto counted = read_ledger(t);
    ASSERT_TRUE(counted) << "counted before the program ends";
    EXPECT_EQ((*counted)["sessions"], 1);
    EXPECT_EQ((*counted)["totalSec"], 615);

    // The sequence goes on until the process is gone, and does not count the session again.
    ASSERT_TRUE(t.server().wait_for_request("POST", kClosed, 10s));
    EXPECT_EQ(read_ledger(t), counted);
}

TEST(TimerServices, SignedOutMakesNoTrafficAtAll) {
    core::log::Capture log;
    TimerFixture t(TimerFixture::SignedIn::No);
    t.track("w1", "s-local");
    ASSERT_TRUE(t.f().call("set_presence_workspace", {{"workspaceId", "w1"}}).ok);
    t.ticks(21);  // past ten idle minutes
    EXPECT_TRUE(t.tracked()) << "an idle stop the service did not confirm changes nothing";
    EXPECT_TRUE(log.contains("Timer stop: no auth token"));

    t.app().request_exit(0);
    ASSERT_TRUE(t.clock().wait_for_parked(3));
    t.clock().advance(3500ms);
    ASSERT_EQ(t.app().wait_exit(), 0);
    EXPECT_TRUE(t.server().requests().empty());
    EXPECT_TRUE(log.contains("Quit: server stop failed"));
    // The ledger still counts the session.
    EXPECT_TRUE(std::filesystem::exists(ledger_file(t)));
}

TEST(TimerServices, WatchdogTicksEveryThirtySecondsAndDoesNotMakeUpLateOnes) {
    TimerFixture t;
    auto started = start_elsewhere(t);
    t.track("w1", started.id);
    auto checks = [&] { return t.server().requests("GET", "/api/workspaces/w1/time/timer/current").size(); };
    auto before = checks();
    t.step(75s);  // the machine slept through two ticks
    EXPECT_EQ(checks(), before + 1) << "one late tick, none made up";
    t.step(15s);
    EXPECT_EQ(checks(), before + 1) << "the count restarted at the late tick";
    t.step(15s);
    EXPECT_EQ(checks(), before + 2);
}
