#pragma once
#include <string_view>

#include "shell/app.h"

namespace session {

inline constexpr std::string_view kNudgeLabelPrefix = "nudge-";

// Closes any reminder pop-up, pending or shown, and forgets it.
void dismiss_nudge(shell::App& app);

// Destroys every window whose label begins with "nudge-", at once and without a close request that
// could be refused; failures are ignored.
void close_nudge_windows(shell::App& app);

}  // namespace session
