/*
 * Brings a timer that the service reports as running into this desktop's tracked session.
 * sync_running_timer first reads the session id it currently sees, asks the service for a running
 * timer, and, unless the desktop already holds that timer, calls adopt_running_timer.
 * adopt_running_timer works under the session lock: it installs the timer only if the slot is free
 * or still holds the id the caller saw, then starts activity tracking and uploads. The session is
 * read again afterwards, so the returned status shows what happened, including a lost race or
 * recording being disallowed.
 */
#include "timer/adoption.h"

#include "activity/activity_sync.h"
#include "activity/tracker.h"
#include "auth/token.h"
#include "core/log.h"
#include "core/time_text.h"
#include "session/consent.h"
#include "session/dismiss_nudge.h"
#include "session/session_state.h"
#include "timer/session_tracking.h"

namespace timer {

// With no running timer, "running" is present as JSON null rather than omitted.
core::json::Ordered running_timer_status_json(const RunningTimerStatus& status) {
    core::json::Ordered out = core::json::Ordered::object();
    out["running"] = status.running ? running_timer_json(*status.running) : core::json::Ordered(nullptr);
    out["holding"] = status.holding;
    out["needsNotice"] = status.needs_notice;
    return out;
}

// The outer optional is empty when there is no tracked session. An engaged outer optional with an
// empty inner one means a session exists but has no id.
std::optional<std::optional<std::string>> current_timer_id(shell::App& app) {
    auto tracked = tracked_session(app);
    if (!tracked)
        return std::nullopt;
    return tracked->session_id;
}

bool adopt_running_timer(shell::App& app, const RunningTimer& timer,
                         const std::optional<std::string>& expected_session_id) {
    auto log = core::log::get("app_lib::session::running");
    {
        auto record = app.state<session::SessionState>().session.lock();
        if (!record)
            return false;
        std::optional<session::TrackedSession>& current = **record;
        if (!session::RECORDING_ALLOWED.load())
            return false;
        // Adoption needs one of two cases. Either there is no session and the caller saw none, or
        // the current session has an id that is not the timer's and equals the id the caller saw.
        // For example, current "a", expected "a", timer "b" replaces the session; current "a" with
        // nothing expected is refused. A session without an id is never replaced.
        bool free = !current && !expected_session_id;
        bool replaces_expected = current && current->session_id && *current->session_id != timer.id &&
                                 expected_session_id && *expected_session_id == *current->session_id;
        if (!free && !replaces_expected)
            return false;
        core::WallTime now = app.clock().wall_now();
        // If started_at does not parse, the session is treated as starting now.
        auto started = core::parse_rfc3339(timer.started_at);
        core::WallTime started_at = started ? std::chrono::time_point_cast<core::WallTime::duration>(
                                                  core::WallTime(started->time_since_epoch()))
                                            : now;
        current = session::TrackedSession{timer.workspace_id, timer.id, started_at, now};
        // Under the session lock, so nobody sees the new session without its loops; the loops take
        // only locks that come after it.
        if (auto started_tracking =
                activity::start_tracking(app, timer.id, timer.task_code, timer.workspace_id);
            !started_tracking)
            log->warn("Adopt: tracker did not start: {}", started_tracking.error());
        // As with tracking, a failure here is only logged: the session stays adopted and true is
        // still returned.
        if (auto started_sync = activity::start_activity_sync(app, timer.workspace_id, timer.project_code);
            !started_sync)
            log->warn("Adopt: uploads did not start: {}", started_sync.error());
    }
    // Runs after the lock is released, and only on success, so a refused adoption neither
    // dismisses the nudge nor emits the event.
    session::dismiss_nudge(app);
    log->info("Adopt: timing session {} (started elsewhere)", timer.id);
    app.emit(kTimerAdoptedEvent, running_timer_json(timer));
    return true;
}

core::Result<RunningTimerStatus> sync_running_timer(shell::App& app) {
    // Taken before the lookup so that adopt_running_timer can refuse if the session changed while
    // the service was being asked.
    auto expected = current_timer_id(app);
    TimerLookup lookup = find_running_timer(app, auth::read_auth_token(app));
    // A failed lookup is an error. "No timer" is a success whose flags are all false.
    if (lookup.failed)
        return core::fail(kCouldNotAsk);
    if (!lookup.timer)
        return RunningTimerStatus{};
    const RunningTimer& t = *lookup.timer;
    bool already_held = expected && *expected == t.id;
    // The result is ignored because the session is read again below.
    if (!already_held)
        (void)adopt_running_timer(app, t, expected ? *expected : std::nullopt);
    auto now = current_timer_id(app);
    RunningTimerStatus status;
    status.running = t;
    status.holding = now && *now == t.id;
    // A notice is needed only when the timer is not held and recording is disallowed. If adoption
    // lost a race while recording is allowed, neither flag is set.
    status.needs_notice = !status.holding && !session::RECORDING_ALLOWED.load();
    return status;
}

}  // namespace timer
