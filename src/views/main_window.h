#pragma once
#include "shell/app.h"

namespace views {

// Shows, restores and focuses the main window; without one, nothing happens.
void show_main_window(shell::App& app);

}  // namespace views
