#pragma once
#include <chrono>
#include <optional>
#include <string>

#include "core/guarded.h"
#include "core/http.h"
#include "core/notify.h"
#include "shell/app.h"

// Telling the service that the desktop program is alive in a workspace.
namespace timer {

inline constexpr std::chrono::seconds kPresenceInterval{30};
inline constexpr std::chrono::seconds kPresenceTick{5};

struct PresenceState {
    core::Guarded<std::optional<std::string>> selected_workspace;
    // Woken when the selection changes to another workspace; keeps the wake-up until the loop waits.
    core::Notify workspace_changed;
    // The workspace of the last "alive" the service accepted; never cleared.
    core::Guarded<std::optional<std::string>> alive_workspace;
};

void set_presence_workspace(shell::App& app, const std::optional<std::string>& workspace_id);

// Runs until the runtime shuts down.
void presence_loop(shell::App& app);

// The workspace "closed" is reported for: the last one reported alive, else the selected one.
std::optional<std::string> presence_workspace_to_close(shell::App& app);

// POST API_BASE + "/workspaces/{w}/time/desktop/{what}" with an empty JSON object.
core::http::Request desktop_status_request(shell::App& app, const std::string& token,
                                           const std::string& workspace_id, const char* what);

}  // namespace timer
