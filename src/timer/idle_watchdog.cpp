/*
 * A periodic watchdog driven by idle_watchdog_loop. Each tick copies the tracked session under its
 * lock and does the rest outside it. With a session, the tick follows a stop or replacement made
 * on the service; otherwise, once input has been idle for kIdleStopSeconds, it asks the service to
 * stop the timer and finishes the stop locally. Without a session, it looks for a timer to adopt
 * on alternate ticks and drives the nudge clock toward a reminder or a back-from-idle prompt.
 * idle_stop_heard lets the live channel finish a pending idle stop.
 */
#include "timer/idle_watchdog.h"

#include <algorithm>

#include "auth/token.h"
#include "core/log.h"
#include "host/config.h"
#include "platform/input_idle.h"
#include "session/dismiss_nudge.h"
#include "session/session_state.h"
#include "timer/adoption.h"
#include "timer/desktop_notification.h"
#include "timer/nudge_popup.h"
#include "timer/running.h"
#include "timer/session_tracking.h"
#include "views/main_window.h"

namespace timer {
namespace {

auto watchdog_log() {
    return core::log::get("app_lib::session::idle_watchdog");
}

// The session fields copied under the session lock, so the tick's network calls run without
// holding it.
struct Snapshot {
    std::string workspace_id;
    std::optional<std::string> session_id;
    core::WallTime tracked_since;
};

// Milliseconds since the last input, or the source's error.
core::Result<std::uint64_t> input_idle_ms(shell::App& app) {
    // A missing idle state or source is reported as the unavailable-input error rather than
    // dereferenced.
    auto* idle = app.try_state<platform::InputIdleState>();
    if (!idle || !idle->source)
        return core::fail(platform::UnavailableInputIdle::kText);
    return idle->source->idle_milliseconds();
}

// Inconclusive covers every failed request, so a network error never ends or replaces the session.
enum class RemoteCheck { Inconclusive, Same, Adopted, Gone };

// Looks first in the snapshot's workspace, then anywhere. It returns Gone only when both requests
// succeed and neither finds a timer. It reads *s.session_id, so the caller must have a session id.
RemoteCheck remote_check(shell::App& app, const Snapshot& s, const auth::AuthToken& token) {
    TimerFetch here = fetch_current_timer(app, token, s.workspace_id);
    if (std::holds_alternative<FetchError>(here))
        return RemoteCheck::Inconclusive;
    auto& found = std::get<std::optional<RunningTimer>>(here);
    if (!found) {
        TimerLookup anywhere = find_running_timer(app, token);
        if (anywhere.failed)
            return RemoteCheck::Inconclusive;
        if (!anywhere.timer)
            return RemoteCheck::Gone;
        found = std::move(anywhere.timer);
    }
    if (found->id == *s.session_id)
        return RemoteCheck::Same;
    (void)adopt_running_timer(app, *found, s.session_id);
    // Returned even when adopt_running_timer refused (the session changed meanwhile), so the tick
    // stops here either way.
    return RemoteCheck::Adopted;
}

void tick_with_session(shell::App& app, const Snapshot& s) {
    auto log = watchdog_log();
    auto& coach = app.state<session::CoachState>();
    std::int64_t now = unix_seconds(app.clock().wall_now());
    // Steps the nudge clock with no idleness and the session flag set; the decision is ignored on
    // this path.
    if (auto clock = coach.nudge_clock.lock())
        (void)session::nudge_step(**clock, now, 0, true, false);

    // The credential store is read at most once a tick; every request of the tick uses that token.
    std::optional<auth::AuthToken> token;
    // A session without an id skips the remote check and goes straight to the idle check.
    if (s.session_id) {
        token = auth::read_auth_token(app);
        switch (remote_check(app, s, *token)) {
            case RemoteCheck::Inconclusive:
            case RemoteCheck::Same:
                break;
            case RemoteCheck::Adopted:
                return;
            case RemoteCheck::Gone:
                // The event is emitted only when this call actually ended the session, that is,
                // when it was still the snapshot's.
                if (end_session_if_current(app.state<session::SessionState>(), s.session_id, WhenNone::Ignore,
                                           app)) {
                    log->info("Timer watchdog: session {} ended elsewhere \u2014 stopped locally",
                              *s.session_id);
                    app.emit(kAutoStoppedEvent, {{"reason", "remote"}, {"sessionId", *s.session_id}});
                }
                return;
        }
    }

    auto idle_ms = input_idle_ms(app);
    if (!idle_ms) {
        log->warn("Idle watchdog: idle probe failed: {}", idle_ms.error());
        return;
    }
    // Input before this desktop took the session on is not idleness of this session.
    auto tracked =
        std::chrono::duration_cast<std::chrono::seconds>(app.clock().wall_now() - s.tracked_since).count();
    // For example, input idle for 900 s on a session adopted 120 s ago counts as 120 s, below the
    // 600 s limit. A tracked_since in the future counts as 0.
    std::uint64_t idle_seconds = std::min<std::uint64_t>(
        *idle_ms / 1000, static_cast<std::uint64_t>(std::max<std::int64_t>(0, tracked)));
    if (idle_seconds < kIdleStopSeconds)
        return;

    log->info("Idle watchdog: {}s idle with a running session \u2014 auto-stopping", idle_seconds);
    // Checked again because the requests above ran without the lock. The pending record is set
    // before the stop request, so idle_stop_heard can also find it.
    if (!is_current_session(app, s.session_id))
        return;
    session::set_idle_stop_pending(coach, {s.workspace_id, s.session_id, idle_seconds});
    if (!token)
        token = auth::read_auth_token(app);
    StopAnswer answer = stop_timer_on_server(app, *token, s.workspace_id, "idle", idle_seconds);
    // The record comes back with the idle_stop lock already released: auto_stop_for_idle takes it again.
    if (auto record = session::resolve_idle_stop(coach, idle_stop_confirmed(answer, s.session_id)))
        auto_stop_for_idle(app, *record);
}

void tick_without_session(shell::App& app, WatchdogTicks& ticks) {
    // The toggle starts false, so the first tick without a session looks for a timer, and so does
    // every second tick after it.
    bool look_for_timer = !ticks.adoption_toggle;
    ticks.adoption_toggle = !ticks.adoption_toggle;
    // The credential store is read at most once a tick; every request of the tick uses that token.
    std::optional<auth::AuthToken> token;
    if (look_for_timer) {
        token = auth::read_auth_token(app);
        TimerLookup lookup = find_running_timer(app, *token);
        // A successful adoption skips this tick's nudge logic. A failed or empty lookup falls
        // through.
        if (lookup.timer && adopt_running_timer(app, *lookup.timer, std::nullopt))
            return;
    }

    auto idle_ms = input_idle_ms(app);
    if (!idle_ms)
        return;
    // Unlike the session path, all the idle time counts, and a failed probe is not logged.
    std::uint64_t idle_seconds = *idle_ms / 1000;

    auto& coach = app.state<session::CoachState>();
    if (!token)
        token = auth::read_auth_token(app);
    bool allowed = false;
    // A missing token resets the coach and dismisses any nudge. An unreadable token leaves the
    // state alone but allows no nudge. A present token allows one when nudges are enabled.
    switch (token->status) {
        case auth::TokenStatus::Missing:
            session::reset_coach(coach);
            session::dismiss_nudge(app);
            break;
        case auth::TokenStatus::Unreadable:
            break;
        case auth::TokenStatus::Present:
            allowed = session::nudge_enabled(coach);
            break;
    }

    session::NudgeDecision decision;
    {
        auto clock = coach.nudge_clock.lock();
        if (!clock)
            return;
        decision =
            session::nudge_step(**clock, unix_seconds(app.clock().wall_now()), idle_seconds, false, allowed);
    }

    switch (decision.kind) {
        case session::NudgeDecision::Kind::Nothing:
            return;
        // Before showing the reminder, confirms that no timer runs in any of the user's
        // workspaces. A failure or an empty list skips it.
        case session::NudgeDecision::Kind::Nudge: {
            auto ids = fetch_workspace_ids(app, *token);
            if (!ids || ids->empty())
                return;
            TimerLookup lookup = find_running_timer_in(app, *token, *ids);
            if (lookup.failed || lookup.timer)
                return;
            show_nudge(app);
            return;
        }
        case session::NudgeDecision::Kind::BackFromIdle:
            session::mark_raised(coach, app.clock());
            views::show_main_window(app);
            app.emit(kBackFromIdleEvent, {{"workspaceId", decision.away.workspace_id},
                                          {"sessionId", decision.away.session_id},
                                          {"awaySeconds", std::max<std::int64_t>(0, decision.away_seconds)}});
            return;
    }
}

}  // namespace

// A failed answer never confirms. With no session id, any successful answer does. Otherwise the
// answer must be an id equal to it: an answer "a" for session "a" is true, and a non-id answer is
// false.
bool idle_stop_confirmed(const StopAnswer& answer, const std::optional<std::string>& session_id) {
    if (!answer)
        return false;
    if (!session_id)
        return true;
    return answer->kind == DataId::Kind::Id && answer->id == *session_id;
}

void watchdog_tick(shell::App& app, WatchdogTicks& ticks) {
    std::optional<Snapshot> snapshot;
    {
        auto record = app.state<session::SessionState>().session.lock();
        // An unusable session lock skips the whole tick.
        if (!record)
            return;
        if (**record)
            snapshot = Snapshot{(**record)->workspace_id, (**record)->session_id, (**record)->tracked_since};
    }
    if (snapshot)
        tick_with_session(app, *snapshot);
    else
        tick_without_session(app, ticks);
}

void idle_watchdog_loop(shell::App& app) {
    core::Clock& clock = app.clock();
    WatchdogTicks ticks;
    core::Instant next = clock.now();
    for (;;) {
        (void)clock.wait_until(next);
        // A late tick (the machine slept, or the last tick's work ran long) restarts the count from
        // now; missed ticks are not made up.
        core::Instant fired = clock.now();
        // Example: next is 0, the first tick fires at once, and next becomes 30 s. If the wait
        // then returns at 95 s, next becomes 125 s, not 60 s.
        next = (fired > next ? fired : next) + kWatchdogInterval;
        watchdog_tick(app, ticks);
    }
}

void auto_stop_for_idle(shell::App& app, const session::IdleStopRecord& record) {
    auto& coach = app.state<session::CoachState>();
    // If the session is no longer the record's, only the pending idle stop is cleared, and nothing
    // is notified or emitted.
    if (!end_session_if_current(app.state<session::SessionState>(), record.session_id, WhenNone::StopLoops,
                                app)) {
        session::clear_idle_stop(coach);
        return;
    }
    // The away record covers the idle stretch: 600 s idle at now = 10000 gives 9400 to 10000.
    if (record.session_id) {
        std::int64_t now = unix_seconds(app.clock().wall_now());
        if (auto clock = coach.nudge_clock.lock()) {
            (*clock)->away = session::AwayRecord{record.workspace_id, *record.session_id,
                                                 now - static_cast<std::int64_t>(record.idle_seconds), now};
            (*clock)->activity_began.reset();
        }
    }
    send_desktop_notification(app, kIdleStopNotice);
    // Runs only if the main window exists; a failed attention request is ignored.
    if (shell::WindowPtr main = app.window(host::kMainWindow))
        (void)main->request_user_attention();
    core::json::Ordered notice = core::json::Ordered::object();
    notice["reason"] = "idle";
    notice["sessionId"] =
        record.session_id ? core::json::Ordered(*record.session_id) : core::json::Ordered(nullptr);
    notice["idleSeconds"] = record.idle_seconds;
    app.emit(kAutoStoppedEvent, notice);
}

bool idle_stop_heard(shell::App& app, const std::string& session_id) {
    session::TakenIdleStop taken = session::take_idle_stop_for(app.state<session::CoachState>(), session_id);
    // Taken finishes the stop here; AlreadyHandled reports true without repeating it; Nothing
    // reports false.
    switch (taken.outcome) {
        case session::TakeIdleStop::Taken:
            auto_stop_for_idle(app, taken.record);
            return true;
        case session::TakeIdleStop::AlreadyHandled:
            return true;
        case session::TakeIdleStop::Nothing:
            break;
    }
    return false;
}

}  // namespace timer
