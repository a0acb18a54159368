#pragma once
#include <atomic>

#include "shell/app.h"

namespace app {

// Set by the first exit request; every later one ends the program.
extern std::atomic<bool> EXIT_INTERCEPTED;

void on_main_window_event(shell::App& app, shell::Window& window, const shell::WindowEvent& event);
void on_menu_event(shell::App& app, const shell::MenuEvent& event);
void on_run_event(shell::App& app, shell::RunEvent& event);

}  // namespace app
