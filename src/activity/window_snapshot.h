#pragma once
#include <optional>
#include <string>

#include "core/json.h"
#include "shell/app.h"

namespace activity {

// A foreground window as the web interface sees it.
struct WindowSnapshot {
    std::string app;
    std::string title;
    std::optional<std::string> url;
};

// {"app", "title", "url"} in that order; "url" is null when absent.
core::json::Ordered window_snapshot_to_json(const WindowSnapshot& snapshot);

// The answer of `peek_window_behind`: "raised" while the program raised its own main window
// recently, else the window behind the program's own, which this platform cannot find (null).
core::json::Ordered peek_window_behind(shell::App& app);

}  // namespace activity
