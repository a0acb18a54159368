#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/json.h"
#include "shell/types.h"

namespace shell {

struct TrayConfig {
    std::string id = "main";
    std::string tooltip;
    bool menu_on_left_click = true;
    bool icon_as_template = false;
    // The icon as PNG bytes; the program keeps them for its whole life.
    std::span<const std::uint8_t> icon_png;
};

// Which shell and plug-in commands the windows whose labels match `windows` may call.
// A pattern ending in "*" matches every label with that prefix.
struct Capability {
    std::string identifier;
    std::vector<std::string> windows;
    std::vector<std::string> permissions;  // "plugin:<name>|<command>" names, or "<plugin>:default"
};

// What the shell is told at build time.
struct AppConfig {
    std::string identifier;
    std::string product_name;
    std::string version;
    std::vector<WindowSpec> windows;
    std::optional<TrayConfig> tray;
    std::string csp;
    std::vector<Capability> capabilities;
    core::json::Json plugins = core::json::Json::object();
    // The shell plug-in's open command accepts only addresses matching this pattern.
    std::string open_pattern;
};

}  // namespace shell
