#include "timer/session_tracking.h"

#include "activity/activity_sync.h"
#include "activity/tracker.h"
#include "session/dismiss_nudge.h"

namespace timer {

using session::SessionState;
using session::TrackedSession;

core::Result<void> start_session_tracking(shell::App& app, const std::string& workspace_id,
                                          const std::optional<std::string>& session_id) {
    session::dismiss_nudge(app);
    auto record = app.state<SessionState>().session.lock();
    if (!record)
        return std::move(record).take_error();
    std::optional<TrackedSession>& current = **record;
    // The same session asked for again keeps its record (workspace and times), so a repeated start
    // neither moves the session nor shortens its ledger time.
    if (current && current->session_id == session_id)
        return {};
    core::WallTime now = app.clock().wall_now();
    current = TrackedSession{workspace_id, session_id, now, now};
    return {};
}

void clear_session(shell::App& app) {
    if (auto record = app.state<SessionState>().session.lock())
        (*record)->reset();
}

bool end_session_if_current(SessionState& state, const std::optional<std::string>& session_id,
                            WhenNone when_none, shell::App& app) {
    auto record = state.session.lock();
    if (!record)
        return false;
    std::optional<TrackedSession>& current = **record;
    if (!current) {
        if (when_none == WhenNone::Ignore)
            return false;
        stop_background_loops(app);
        return true;
    }
    if (current->session_id != session_id)
        return false;
    current.reset();
    stop_background_loops(app);
    return true;
}

std::optional<TrackedSession> tracked_session(shell::App& app) {
    auto record = app.state<SessionState>().session.lock();
    return record ? **record : std::nullopt;
}

bool is_current_session(shell::App& app, const std::optional<std::string>& session_id) {
    auto tracked = tracked_session(app);
    return tracked && tracked->session_id == session_id;
}

void stop_background_loops(shell::App& app) {
    if (auto* tracker = app.try_state<activity::TrackerState>()) {
        if (auto running = tracker->running.lock())
            **running = false;
        (void)activity::signal_stop(tracker->stop_signal);
    }
    if (auto* sync = app.try_state<activity::ActivitySyncState>())
        (void)activity::signal_stop(sync->stop_signal);
}

void register_tracking_commands(host::CommandTable& table) {
    table.add("start_session_tracking", host::Runs::Sync, [](host::Call& call) -> core::Result<host::Json> {
        auto workspace_id = call.args.text("workspaceId");
        if (!workspace_id)
            return std::move(workspace_id).take_error();
        auto session_id = call.args.optional_text("sessionId");
        if (!session_id)
            return std::move(session_id).take_error();
        if (auto started = start_session_tracking(call.app, *workspace_id, *session_id); !started)
            return std::move(started).take_error();
        return host::null_answer();
    });
    table.add("end_session_tracking", host::Runs::Sync, [](host::Call& call) -> core::Result<host::Json> {
        clear_session(call.app);
        return host::null_answer();
    });
    table.add("set_recording_allowed", host::Runs::Sync, [](host::Call& call) -> core::Result<host::Json> {
        auto allowed = call.args.flag("allowed");
        if (!allowed)
            return std::move(allowed).take_error();
        session::set_recording_allowed(*allowed);
        return host::null_answer();
    });
}

}  // namespace timer
