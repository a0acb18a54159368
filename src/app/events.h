#pragma once
#include <atomic>
#include <chrono>

#include "shell/app.h"

namespace app {

// Set by the first exit request; every later one ends the program.
extern std::atomic<bool> EXIT_INTERCEPTED;

// How long later exit requests wait for the quit sequence. One that never ends (a keyring read waiting
// on an unlock prompt) must not keep the program alive: after this, the next request ends it.
inline constexpr std::chrono::seconds kQuitWaitCeiling{15};

void on_main_window_event(shell::App& app, shell::Window& window, const shell::WindowEvent& event);
void on_menu_event(shell::App& app, const shell::MenuEvent& event);
void on_run_event(shell::App& app, shell::RunEvent& event);

}  // namespace app
