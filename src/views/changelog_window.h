#pragma once
#include "core/result.h"
#include "shell/app.h"

namespace views {

inline constexpr const char* kChangelogWindow = "changelog";

// Shows and focuses the changelog window. Building the window when it is missing lands with the
// release-notes view; until then a missing window is left alone.
core::Result<void> open_changelog_window(shell::App& app);

}  // namespace views
