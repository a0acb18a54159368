#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "host/dispatcher.h"
#include "shell/app.h"

namespace app::tray {

// At most 36 code points; a longer label keeps its first 35 and gains "…".
std::string shorten_tray_label(std::string_view label);
// The text of the start/stop item.
std::string toggle_text(bool running, const std::optional<std::string>& label);
core::Result<shell::Menu> build_tray_menu(shell::App& app, bool running,
                                          const std::optional<std::string>& label);

void on_tray_menu_event(shell::App& app, const std::string& item_id);
void on_tray_icon_event(shell::App& app, const shell::TrayIconEvent& event);

void register_commands(host::CommandTable& table);

}  // namespace app::tray
