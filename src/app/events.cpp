#include "app/events.h"

#include "app/config.h"
#include "session/quit.h"
#include "session/session_state.h"

namespace app {

std::atomic<bool> EXIT_INTERCEPTED{false};

void on_main_window_event(shell::App&, shell::Window& window, const shell::WindowEvent&) {
    if (window.label() != kMainWindow)
        return;
}

void on_menu_event(shell::App&, const shell::MenuEvent&) {}

void on_run_event(shell::App& app, shell::RunEvent& event) {
    if (event.kind != shell::RunEvent::Kind::ExitRequested)
        return;
    if (EXIT_INTERCEPTED.exchange(true))
        return;
    event.prevent_exit();
    bool had_session = false;
    if (auto guard = app.state<session::SessionState>().session.lock())
        had_session = (*guard)->has_value();
    app.runtime().spawn("quit", [&app, had_session] { session::quit_sequence(app, had_session); });
}

}  // namespace app
