#pragma once
#include "host/dispatcher.h"

namespace timer {

// sync_running_timer, set_presence_workspace, idle_stop_heard.
void register_timer_commands(host::CommandTable& table);

}  // namespace timer
