/*
 * Tells the service that the desktop program is alive in a workspace, and remembers which
 * workspace accepted it. On each due pass, presence_loop reads the auth token and calls
 * report_alive. report_alive picks a workspace in priority order: the tracked session's, then the
 * selected one, then the first id fetched from the service. set_presence_workspace updates the
 * shared selection and wakes the loop so that a report runs early. presence_workspace_to_close
 * gives the quit path the last accepted workspace, or else the selection.
 */
#include "timer/presence.h"

#include "auth/token.h"
#include "core/http.h"
#include "core/log.h"
#include "timer/running.h"
#include "timer/session_tracking.h"

namespace timer {
namespace {

// Copies the value out under the cell's lock; a failed lock reads as empty.
std::optional<std::string> read_locked(core::Guarded<std::optional<std::string>>& cell) {
    auto value = cell.lock();
    return value ? **value : std::nullopt;
}

// One report; answers nothing, only logs and remembers.
void report_alive(shell::App& app, PresenceState& presence, const auth::AuthToken& token,
                  std::optional<std::string>& cached_workspace) {
    auto log = core::log::get("app_lib::session::presence");
    auto tracked = tracked_session(app);
    auto session_ws = tracked ? std::optional<std::string>(tracked->workspace_id) : std::nullopt;
    auto selected_ws = read_locked(presence.selected_workspace);
    // The workspace list is fetched only when there is no other source and no cached id, and only
    // its first id is kept.
    if (!session_ws && !selected_ws && !cached_workspace)
        if (auto ids = fetch_workspace_ids(app, token); ids && !ids->empty())
            cached_workspace = ids->front();
    std::optional<std::string> workspace = session_ws    ? session_ws
                                           : selected_ws ? selected_ws
                                                         : cached_workspace;
    if (!workspace)
        return;
    auto answer =
        shared_session_client().send_ex(desktop_status_request(app, token.token, *workspace, "alive"));
    if (auto* failure = std::get_if<core::http::Failure>(&answer)) {
        log->debug("Presence: not said ({})", failure->text);
        return;
    }
    int status = std::get<core::http::Response>(answer).status;
    if (status < 200 || status > 299) {
        // A 403 or 404 drops the cached id, so a later pass with no other source fetches the list
        // again. Other failures keep it.
        if (status == 403 || status == 404)
            cached_workspace.reset();
        log->debug("Presence: server answered {}", core::http::status_line_text(status));
        return;
    }
    if (auto alive = presence.alive_workspace.lock())
        **alive = *workspace;
}

}  // namespace

core::http::Request desktop_status_request(shell::App& app, const std::string& token,
                                           const std::string& workspace_id, const char* what) {
    return workspace_post(app, token, workspace_id, std::string("/time/desktop/") + what, "{}");
}

void set_presence_workspace(shell::App& app, const std::optional<std::string>& workspace_id) {
    PresenceState& presence = app.state<PresenceState>();
    bool changed = false;
    {
        auto selected = presence.selected_workspace.lock();
        if (!selected)
            return;
        // Wakes the loop only on a change to a non-empty workspace. Clearing the selection, or
        // setting the same one again, does not wake it.
        changed = **selected != workspace_id;
        **selected = workspace_id;
    }
    if (changed && workspace_id)
        presence.workspace_changed.notify_one();
}

std::optional<std::string> presence_workspace_to_close(shell::App& app) {
    PresenceState& presence = app.state<PresenceState>();
    if (auto alive = read_locked(presence.alive_workspace))
        return alive;
    return read_locked(presence.selected_workspace);
}

void presence_loop(shell::App& app) {
    PresenceState& presence = app.state<PresenceState>();
    core::Clock& clock = app.clock();
    std::optional<std::string> cached_workspace;
    bool attempted = false;  // since start-up or the last wake-up
    core::WallTime last_attempt{};
    for (;;) {
        core::WallTime now = clock.wall_now();
        // A clock that went back runs the pass.
        bool due = !attempted || now < last_attempt || now - last_attempt >= kPresenceInterval;
        if (due) {
            auth::AuthToken token = auth::read_auth_token(app);
            if (token.status == auth::TokenStatus::Present)
                report_alive(app, presence, token, cached_workspace);
            attempted = true;
            // last_attempt is read after the report, so the 30 s interval counts from the end of a
            // slow request.
            last_attempt = clock.wall_now();
        }
        // A true answer from wait_for resets attempted, so the next iteration reports at once.
        // Otherwise the loop rechecks the 30 s interval every 5 s.
        if (clock.wait_for(kPresenceTick, {&presence.workspace_changed}))
            attempted = false;
    }
}

}  // namespace timer
