#pragma once
#include <string_view>

#include "host/dispatcher.h"

namespace app::platform_commands {

// The platform this build runs on, as the web interface names it.
std::string_view platform_name();

// quit_app, get_platform, and the permission, settings-page and notification questions of the
// settings screen.
void register_commands(host::CommandTable& table);

}  // namespace app::platform_commands
