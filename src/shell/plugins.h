#pragma once
#include <string_view>

#include "shell/app.h"
#include "shell/config.h"
#include "shell/invoke.h"

namespace shell {

inline constexpr std::string_view kPluginPrefix = "plugin:";

// The read-only commands every window may call.
inline constexpr std::string_view kCoreDefault = "core:default";

// Whether the window `label` may call the shell or plug-in command `command` under `config`.
bool capability_allows(const AppConfig& config, std::string_view label, std::string_view command);

// Serves a "plugin:" command for the calling window, checked against the capabilities.
// Answers through the invoke's responder; never blocks the UI thread on the network.
void handle_plugin_command(App& app, Invoke invoke);

// Whether `url` may be handed to the system's URL handler under `pattern`.
bool open_allowed(std::string_view pattern, std::string_view url);

}  // namespace shell
