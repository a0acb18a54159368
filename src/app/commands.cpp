#include "activity/commands.h"
#include "app/config.h"
#include "app/dispatcher.h"
#include "app/kv_files.h"
#include "app/platform_commands.h"
#include "app/tray_menu.h"
#include "auth/commands.h"
#include "session/coach.h"
#include "session/session_tracking.h"

namespace app {
namespace {

void register_environment_commands(CommandTable& table) {
    table.add("app_environment", Runs::Sync, [](Call& call) -> core::Result<Json> {
        // Member order matters to readers of the raw text: name, wsBase, updates.
        return Json(app_environment(call.app.state<Endpoints>()));
    });
}

}  // namespace

const CommandTable& command_table() {
    static const CommandTable table = [] {
        CommandTable t;
        register_environment_commands(t);
        kv::register_commands(t);
        tray::register_commands(t);
        platform_commands::register_commands(t);
        activity::register_commands(t);
        session::register_tracking_commands(t);
        auth::register_commands(t);
        session::register_coach_commands(t);
        return t;
    }();
    return table;
}

}  // namespace app
