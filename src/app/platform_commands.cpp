#include "app/platform_commands.h"

namespace app::platform_commands {

void register_commands(CommandTable& table) {
    // The same exit request as every other way out, so the quit sequence runs.
    table.add("quit_app", Runs::Sync, [](Call& call) -> core::Result<Json> {
        call.app.request_exit(0);
        return null_answer();
    });
}

}  // namespace app::platform_commands
