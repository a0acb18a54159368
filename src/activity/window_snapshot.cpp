/*
 * Turns a foreground-window snapshot into ordered JSON, and answers the window-behind question,
 * which here only ever reports a recent raise or null.
 */
#include "activity/window_snapshot.h"
#include "session/coach.h"

namespace activity {

core::json::Ordered window_snapshot_to_json(const WindowSnapshot& snapshot) {
    core::json::Ordered out = core::json::Ordered::object();
    out["app"] = snapshot.app;
    out["title"] = snapshot.title;
    out["url"] = snapshot.url ? core::json::Ordered(*snapshot.url) : core::json::Ordered(nullptr);
    return out;
}

core::json::Ordered peek_window_behind(shell::App& app) {
    // Without a managed coach state the answer is null, not an error.
    if (auto* coach = app.try_state<session::CoachState>(); coach && session::raised_recently(*coach, app.clock()))
        return "raised";
    return nullptr;
}

}  // namespace activity
