#pragma once
#include "shell/app.h"

namespace timer {

// Opens the reminder pop-up ("nudge-N"), or falls back to the desktop notification.
void show_nudge(shell::App& app);

}  // namespace timer
