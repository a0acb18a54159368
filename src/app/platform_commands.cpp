#include "app/platform_commands.h"

namespace app::platform_commands {

void register_commands(host::CommandTable& table) {
    // The same exit request as every other way out, so the quit sequence runs.
    table.add("quit_app", host::Runs::Sync, [](host::Call& call) -> core::Result<host::Json> {
        call.app.request_exit(0);
        return host::null_answer();
    });
}

}  // namespace app::platform_commands
