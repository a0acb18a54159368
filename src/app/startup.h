#pragma once
#include "core/result.h"
#include "shell/app.h"
#include "shell/backend.h"

namespace app {

// The setup hook: menu, data folder, store, managed states, background tasks, main window, tray.
core::Result<void> setup_app(shell::App& app);

// The handlers the shell calls: setup hook, dispatcher, window, menu and run events.
shell::Handlers handlers();

// The program's entry: builds the configuration, then runs the shell until the program exits.
int run(shell::Backend& backend);

}  // namespace app
