#include "timer/nudge_popup.h"

namespace timer {

// The pop-up window is not built yet.
void show_nudge(shell::App& /*app*/) {}

}  // namespace timer
