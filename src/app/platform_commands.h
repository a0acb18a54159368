#pragma once
#include "app/dispatcher.h"

namespace app::platform_commands {

// quit_app.
void register_commands(CommandTable& table);

}  // namespace app::platform_commands
