#pragma once
#include "shell/app.h"

namespace session {

// Closes any reminder pop-up, pending or shown, and forgets it.
void dismiss_nudge(shell::App& app);

}  // namespace session
