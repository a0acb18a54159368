/*
 * Exercises the session coach. The tests cover the pure nudge_step decision over a NudgeClock, the
 * pending idle-stop record that a live channel and a watchdog compete for, the window-raised mark
 * with its blur and age limits, reset_coach, and the coach commands reached through the full app.
 * The pure cases pass times in seconds against one fixed instant. The mark tests move a fake clock
 * in milliseconds.
 */
#include "session/coach.h"

#include <gtest/gtest.h>

#include "core/clock.h"
#include "support/app_fixture.h"

namespace {

using session::AwayRecord;
using session::CoachState;
using session::IdleStop;
using session::IdleStopRecord;
using session::NudgeClock;
using session::NudgeDecision;
using Kind = NudgeDecision::Kind;
using namespace std::chrono_literals;

// One fixed wall-clock second, so every case measures its ages from the same instant.
constexpr std::int64_t kNow = 1'800'000'000;

// Builds an away record for workspace w1 and session s1. The fields go in the order workspace,
// session, idle since, stopped at, so the idle start is passed before the stop time.
AwayRecord away_stopped_at(std::int64_t stopped_at, std::int64_t idle_since) {
    return {"w1", "s1", idle_since, stopped_at};
}

// Each row gives the clock before, the seconds since the last input, whether a timer runs and
// whether reminders are allowed, then the expected decision and the clock after.
TEST(NudgeStep, Boundaries) {
    struct Case {
        const char* name;
        NudgeClock before;
        std::uint64_t idle;
        bool running, allowed;
        Kind expect;
        NudgeClock after;
    };
    // An away record stopped age seconds ago after 600 s of idleness. For example, away(100)
    // stopped at kNow - 100 and was idle since kNow - 700.
    const auto away = [](std::int64_t age) { return away_stopped_at(kNow - age, kNow - age - 600); };
    // Rules read from the rows: an away record older than 43,200 s is dropped. Idle of 60 s or
    // more counts as away, below 60 as active. 300 s of activity earns a nudge unless the last one
    // was under 3,600 s ago. A nudge or a return from idle sets last_nudge_at to now and clears
    // the activity start. With reminders off the count is cleared, but a return from idle is still
    // answered.
    const Case cases[] = {
        {"away exactly 43,200 s old, user back",
         {std::nullopt, std::nullopt, away(43'200)},
         59,
         false,
         true,
         Kind::BackFromIdle,
         {std::nullopt, kNow, std::nullopt}},
        {"away 43,201 s old is dropped; the reminder count starts",
         {std::nullopt, std::nullopt, away(43'201)},
         59,
         false,
         true,
         Kind::Nothing,
         {kNow, std::nullopt, std::nullopt}},
        {"away, still idle 60 s: nothing changes",
         {kNow - 5, std::nullopt, away(100)},
         60,
         false,
         true,
         Kind::Nothing,
         {kNow - 5, std::nullopt, away(100)}},
        {"a running timer drops the away record",
         {kNow - 400, kNow - 9'000, away(100)},
         0,
         true,
         true,
         Kind::Nothing,
         {std::nullopt, kNow - 9'000, std::nullopt}},
        {"activity 299 s",
         {kNow - 299, std::nullopt, std::nullopt},
         0,
         false,
         true,
         Kind::Nothing,
         {kNow - 299, std::nullopt, std::nullopt}},
        {"activity 300 s, no earlier reminder",
         {kNow - 300, std::nullopt, std::nullopt},
         59,
         false,
         true,
         Kind::Nudge,
         {std::nullopt, kNow, std::nullopt}},
        {"reminder 3,599 s ago holds the next one back",
         {kNow - 900, kNow - 3'599, std::nullopt},
         0,
         false,
         true,
         Kind::Nothing,
         {kNow - 900, kNow - 3'599, std::nullopt}},
        {"reminder 3,600 s ago allows the next one",
         {kNow - 900, kNow - 3'600, std::nullopt},
         0,
         false,
         true,
         Kind::Nudge,
         {std::nullopt, kNow, std::nullopt}},
        {"idle 60 s restarts the count",
         {kNow - 900, std::nullopt, std::nullopt},
         60,
         false,
         true,
         Kind::Nothing,
         {std::nullopt, std::nullopt, std::nullopt}},
        {"first active observation starts the count",
         {},
         0,
         false,
         true,
         Kind::Nothing,
         {kNow, std::nullopt, std::nullopt}},
        {"reminders off clear the count",
         {kNow - 900, std::nullopt, std::nullopt},
         0,
         false,
         false,
         Kind::Nothing,
         {std::nullopt, std::nullopt, std::nullopt}},
        {"reminders off still answer a return from idle",
         {std::nullopt, std::nullopt, away(100)},
         0,
         false,
         false,
         Kind::BackFromIdle,
         {std::nullopt, kNow, std::nullopt}},
    };
    // Each case steps a copy of its before clock. Only the presence of the away record is
    // compared, not its fields.
    for (const Case& c : cases) {
        NudgeClock clock = c.before;
        NudgeDecision d = session::nudge_step(clock, kNow, c.idle, c.running, c.allowed);
        EXPECT_EQ(d.kind, c.expect) << c.name;
        EXPECT_EQ(clock.activity_began, c.after.activity_began) << c.name;
        EXPECT_EQ(clock.last_nudge_at, c.after.last_nudge_at) << c.name;
        EXPECT_EQ(clock.away.has_value(), c.after.away.has_value()) << c.name;
    }
}

TEST(NudgeStep, BackFromIdleCarriesTheRecordAndNeverANegativeAwayTime) {
    NudgeClock clock;
    clock.away = away_stopped_at(kNow - 700, kNow - 1'300);
    NudgeDecision d = session::nudge_step(clock, kNow, 3, false, true);
    ASSERT_EQ(d.kind, Kind::BackFromIdle);
    EXPECT_EQ(d.away.workspace_id, "w1");
    EXPECT_EQ(d.away.session_id, "s1");
    EXPECT_EQ(d.away.stopped_at, kNow - 700);
    // away_seconds is measured from when idleness began, not from the stop at kNow - 700: kNow -
    // (kNow - 1,300) = 1,300.
    EXPECT_EQ(d.away_seconds, 1'300);

    clock.away = away_stopped_at(kNow - 10, kNow + 50);  // went idle "after" now: the wall clock moved back
    d = session::nudge_step(clock, kNow, 0, false, true);
    // The idle start lies 50 s after now, so the raw difference is -50 and the answer is clamped
    // to 0.
    EXPECT_EQ(d.away_seconds, 0);

    // Dropped by a running timer, the record offers nothing later.
    clock.away = away_stopped_at(kNow - 10, kNow - 700);
    (void)session::nudge_step(clock, kNow, 0, true, true);
    // The step with running true cleared the away record. A later step with the timer stopped and
    // no idle input therefore has no return to report.
    EXPECT_EQ(session::nudge_step(clock, kNow + 1, 0, false, true).kind, Kind::Nothing);
}

TEST(IdleStop, TakenOnceWhicheverSideComesFirst) {
    CoachState coach;
    session::set_idle_stop_pending(coach, {"w1", std::nullopt, 600});
    EXPECT_EQ(session::take_idle_stop_for(coach, "s1").outcome, session::TakeIdleStop::Nothing)
        << "a record without a session id is never taken by the live channel";

    session::set_idle_stop_pending(coach, {"w1", "s1", 600});
    EXPECT_EQ(session::take_idle_stop_for(coach, "s2").outcome, session::TakeIdleStop::Nothing);
    // Only a record carrying this exact session id is taken, and taking it marks it handled rather
    // than removing all trace. A second take sees AlreadyHandled, and the watchdog's resolve then
    // answers false.
    auto taken = session::take_idle_stop_for(coach, "s1");
    ASSERT_EQ(taken.outcome, session::TakeIdleStop::Taken);
    EXPECT_EQ(taken.record.idle_seconds, 600u);
    EXPECT_EQ(session::take_idle_stop_for(coach, "s1").outcome, session::TakeIdleStop::AlreadyHandled);
    EXPECT_FALSE(session::resolve_idle_stop(coach, true)) << "the watchdog must not stop a second time";

    session::set_idle_stop_pending(coach, {"w1", "s2", 60});
    // resolve_idle_stop with true claims a pending record for the watchdog and answers true. The
    // live channel then finds it already handled, so the stop happens once whichever side comes
    // first.
    ASSERT_TRUE(session::resolve_idle_stop(coach, true));
    EXPECT_EQ(session::take_idle_stop_for(coach, "s2").outcome, session::TakeIdleStop::AlreadyHandled);

    session::set_idle_stop_pending(coach, {"w1", "s3", 60});
    // Resolving with false declines the stop and leaves nothing behind. The live channel therefore
    // sees Nothing rather than AlreadyHandled.
    EXPECT_FALSE(session::resolve_idle_stop(coach, false));
    EXPECT_EQ(session::take_idle_stop_for(coach, "s3").outcome, session::TakeIdleStop::Nothing)
        << "back to none";
}

TEST(RaiseMark, BlurAndAgeBoundaries) {
    core::FakeClock clock;
    CoachState coach;
    EXPECT_FALSE(session::raised_recently(coach, clock));
    session::mark_raised(coach, clock);

    // The blur at 1,900 ms is under the limit. The next blur lands at exactly 2,000 ms after the
    // raise, which counts as too late to keep the mark.
    clock.advance(1900ms);
    session::window_blurred(coach, clock);
    EXPECT_TRUE(session::raised_recently(coach, clock)) << "a blur within 2 s keeps the mark";
    clock.advance(100ms);
    session::window_blurred(coach, clock);
    EXPECT_FALSE(session::raised_recently(coach, clock)) << "a blur at 2 s clears it";

    session::mark_raised(coach, clock);
    // Re-marked at 2,000 ms, the mark lasts while its age is below 120 s: true at 119,900 ms of
    // age, false at 120,000 ms, with no blur involved.
    clock.advance(119'900ms);
    EXPECT_TRUE(session::raised_recently(coach, clock));
    clock.advance(100ms);
    EXPECT_FALSE(session::raised_recently(coach, clock));
}

TEST(ResetCoach, ClearsEveryPartAndSkipsAPoisonedOne) {
    // Runs once with every part sound and once with the idle-stop part poisoned. In both runs
    // reset_coach must still clear the nudge flag, the raise mark and the nudge clock.
    for (bool poison_idle_stop : {false, true}) {
        core::FakeClock clock;
        CoachState coach;
        session::set_nudge_enabled(coach, true);
        session::mark_raised(coach, clock);
        session::set_idle_stop_pending(coach, {"w1", "s1", 1});
        (**coach.nudge_clock.lock()) = NudgeClock{1, 2, away_stopped_at(3, 4)};

        if (poison_idle_stop)
            coach.idle_stop.poison();
        session::reset_coach(coach);
        EXPECT_FALSE(session::nudge_enabled(coach)) << poison_idle_stop;
        EXPECT_FALSE(session::raised_recently(coach, clock)) << poison_idle_stop;
        auto nudge = coach.nudge_clock.lock();
        // The nudge clock's lock must still succeed after the reset, because only the idle-stop
        // part was poisoned.
        ASSERT_TRUE(nudge);
        EXPECT_FALSE((*nudge)->activity_began || (*nudge)->last_nudge_at || (*nudge)->away)
            << poison_idle_stop;
        // The poisoned part cannot be read at all; a sound one reads as cleared.
        if (!poison_idle_stop) {
            EXPECT_EQ(session::take_idle_stop_for(coach, "s1").outcome, session::TakeIdleStop::Nothing);
        }
    }
}

TEST(CoachCommands, SetNudgeEnabledAndWindowBlurred) {
    testing_support::AppFixture fx;
    auto& coach = fx.app().state<CoachState>();
    // Commands go through the fixture's app as the main window would send them, and the test then
    // reads the same CoachState directly.
    EXPECT_TRUE(fx.call("set_nudge_enabled", {{"enabled", true}}).ok);
    EXPECT_TRUE(session::nudge_enabled(coach));
    // A string where a boolean is expected is refused, and the error text names the offending
    // argument.
    shell::Answer wrong = fx.call("set_nudge_enabled", {{"enabled", "yes"}});
    EXPECT_FALSE(wrong.ok);
    EXPECT_NE(wrong.error.find("enabled"), std::string::npos);
    EXPECT_TRUE(session::nudge_enabled(coach)) << "an argument error changes nothing";

    session::mark_raised(coach, fx.clock());
    // Two seconds after the raise, the blur command falls on the boundary where the mark is
    // cleared, and it answers null.
    fx.clock().advance(2s);
    shell::Answer blurred = fx.call("window_blurred");
    EXPECT_TRUE(blurred.ok && blurred.value.is_null());
    EXPECT_FALSE(session::raised_recently(coach, fx.clock()));
}

TEST(CoachCommands, PeekWindowBehindAnswersRaisedForTwoMinutes) {
    testing_support::AppFixture fx;
    auto& coach = fx.app().state<CoachState>();
    // Before any raise the command answers null. After a raise it answers raised until the mark's
    // age reaches 120 s.
    EXPECT_TRUE(fx.call("peek_window_behind").value.is_null());
    session::mark_raised(coach, fx.clock());
    EXPECT_EQ(fx.call("peek_window_behind").value, "raised");
    fx.clock().advance(120s);
    EXPECT_TRUE(fx.call("peek_window_behind").value.is_null());
}

}  // namespace
