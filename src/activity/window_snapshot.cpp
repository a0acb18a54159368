#include "activity/window_snapshot.h"

namespace activity {

core::json::Ordered window_snapshot_to_json(const WindowSnapshot& snapshot) {
    core::json::Ordered out = core::json::Ordered::object();
    out["app"] = snapshot.app;
    out["title"] = snapshot.title;
    out["url"] = snapshot.url ? core::json::Ordered(*snapshot.url) : core::json::Ordered(nullptr);
    return out;
}

core::json::Ordered peek_window_behind(shell::App& /*app*/) {
    // The "raised" answer needs the coach's record of when the main window was raised; until the coach
    // state exists nothing raises it, so the answer is always the (unknown) window behind: null.
    return nullptr;
}

}  // namespace activity
