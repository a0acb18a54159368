#include "session/dismiss_nudge.h"

#include "session/nudge_state.h"

namespace session {

void dismiss_nudge(shell::App& app) {
    if (auto record = nudge_state(app).record.lock())
        (*record)->status = NudgeStatus::None;
    // The windows go even when the record is unusable.
    close_nudge_windows(app);
}

void close_nudge_windows(shell::App& app) {
    for (const shell::WindowPtr& window : app.windows())
        if (window->label().starts_with(kNudgeLabelPrefix))
            (void)window->destroy();
}

}  // namespace session
