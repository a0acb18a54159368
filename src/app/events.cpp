#include "app/events.h"

#include "core/log.h"
#include "host/config.h"
#include "session/dismiss_nudge.h"
#include "session/session_state.h"
#include "timer/nudge_popup.h"
#include "timer/quit.h"
#include "views/changelog_window.h"

namespace app {

std::atomic<bool> EXIT_INTERCEPTED{false};

namespace {

// Set once the quit sequence has returned; until then (and at most kQuitWaitCeiling) every exit
// request waits for it.
std::atomic<bool> g_quit_finished{false};
// When the quit sequence started; read and written on the UI thread only.
core::Instant g_quit_started;

// Ends the program after the quit sequence, however the sequence itself ended.
struct FinishQuit {
    shell::App& app;
    ~FinishQuit() {
        // Queued behind the sequence's own exit request, so this request is the one that ends the program.
        app.post_to_ui([&app = app] {
            g_quit_finished = true;
            app.request_exit(0);
        });
    }
};

}  // namespace

void on_main_window_event(shell::App& app, shell::Window& window, const shell::WindowEvent& event) {
    if (window.label() != host::kMainWindow)
        return;
    if (event.kind == shell::WindowEvent::Kind::Destroyed)
        session::dismiss_nudge(app);
    if (event.kind == shell::WindowEvent::Kind::Focused && event.focused)
        timer::on_main_window_focused(app);
}

void on_menu_event(shell::App& app, const shell::MenuEvent& event) {
    if (event.id != "update-logs")
        return;
    app.runtime().spawn("open-changelog", [&app] { (void)views::open_changelog_window(app); });
}

void on_run_event(shell::App& app, shell::RunEvent& event) {
    if (event.kind != shell::RunEvent::Kind::ExitRequested)
        return;
    if (EXIT_INTERCEPTED.exchange(true)) {
        // Every way out (window, tray, menu, command, plug-in) waits for the running quit sequence.
        if (g_quit_finished)
            return;
        if (app.clock().now() - g_quit_started < kQuitWaitCeiling) {
            event.prevent_exit();
            return;
        }
        core::log::get("app_lib::events")
            ->warn("Quit: the quit sequence has not ended in {} s; exiting without it",
                   kQuitWaitCeiling.count());
        timer::count_session_of_cut_short_quit(app);
        return;
    }
    g_quit_finished = false;
    g_quit_started = app.clock().now();
    event.prevent_exit();
    bool had_session = false;
    if (auto guard = app.state<session::SessionState>().session.lock())
        had_session = (*guard)->has_value();
    core::log::get("app_lib::events")
        ->info("Quit: starting the quit sequence (session tracked: {})", had_session);
    app.runtime().spawn("quit", [&app, had_session] {
        FinishQuit finish{app};
        timer::quit_sequence(app, had_session);
    });
}

}  // namespace app
