#pragma once
#include "host/dispatcher.h"
#include "shell/app.h"
#include "shell/invoke.h"

namespace app {

// Every command of the program.
const host::CommandTable& command_table();

// The dispatcher the shell calls: the program's command table through host::dispatch.
bool invoke_handler(shell::App& app, shell::Invoke invoke);

}  // namespace app
