/*
 * Assembles the program's single command table from each area's registration function and passes
 * shell invocations to the shared dispatcher. The table is built on first use and reused by every
 * later invocation.
 */
#include "app/commands.h"

#include "activity/commands.h"
#include "app/platform_commands.h"
#include "app/tray_menu.h"
#include "auth/commands.h"
#include "host/config.h"
#include "host/dispatcher.h"
#include "host/kv_files.h"
#include "session/coach.h"
#include "timer/commands.h"
#include "timer/nudge_popup.h"
#include "timer/session_tracking.h"
#include "views/commands.h"

namespace app {
namespace {

void register_environment_commands(host::CommandTable& table) {
    // Reads the managed Endpoints, so setup_app must have managed them before the web interface
    // calls this.
    table.add("app_environment", host::Runs::Sync, [](host::Call& call) -> core::Result<host::Json> {
        // Member order matters to readers of the raw text: name, wsBase, updates.
        return host::Json(host::app_environment(call.app.state<host::Endpoints>()));
    });
}

}  // namespace

const host::CommandTable& command_table() {
    // A function-local static, so the registrations run exactly once, on the first call, under the
    // language's thread-safe initialisation.
    static const host::CommandTable table = [] {
        host::CommandTable t;
        register_environment_commands(t);
        host::kv::register_commands(t);
        tray::register_commands(t);
        platform_commands::register_commands(t);
        activity::register_commands(t);
        timer::register_tracking_commands(t);
        timer::register_timer_commands(t);
        auth::register_commands(t);
        session::register_coach_commands(t);
        timer::register_nudge_commands(t);
        views::register_commands(t);
        return t;
    }();
    return table;
}

bool invoke_handler(shell::App& app, shell::Invoke invoke) {
    // Returns host::dispatch's result unchanged.
    return host::dispatch(command_table(), app, std::move(invoke));
}

}  // namespace app
