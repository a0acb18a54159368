#pragma once
#include "core/result.h"
#include "shell/app.h"

namespace views {

inline constexpr const char* kChangelogWindow = "changelog";

// The update-logs window as it is built: the whole web interface showing its changelog view.
shell::WindowSpec changelog_window_spec();

// Brings the changelog window forward (out of the minimised state too), or builds it. Fails with the
// window-build error's text.
core::Result<void> open_changelog_window(shell::App& app);

}  // namespace views
