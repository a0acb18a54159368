#pragma once
#include "host/dispatcher.h"

namespace app::platform_commands {

// quit_app.
void register_commands(host::CommandTable& table);

}  // namespace app::platform_commands
