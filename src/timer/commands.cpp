/*
 * Registers three host commands for timers. Each one unwraps its arguments, returns an argument
 * error as the call's error, and otherwise hands off to the timer functions; sync_running_timer
 * and idle_stop_heard run asynchronously, set_presence_workspace synchronously.
 */
#include "timer/commands.h"

#include "timer/adoption.h"
#include "timer/idle_watchdog.h"
#include "timer/presence.h"

namespace timer {

void register_timer_commands(host::CommandTable& table) {
    table.add("sync_running_timer", host::Runs::Async, [](host::Call& call) -> core::Result<host::Json> {
        auto status = sync_running_timer(call.app);
        if (!status)
            return std::move(status).take_error();
        return running_timer_status_json(*status);
    });
    table.add("set_presence_workspace", host::Runs::Sync, [](host::Call& call) -> core::Result<host::Json> {
        // optional_text: a missing workspaceId is passed on as none instead of failing, unlike the
        // required sessionId below.
        auto workspace_id = call.args.optional_text("workspaceId");
        if (!workspace_id)
            return std::move(workspace_id).take_error();
        set_presence_workspace(call.app, *workspace_id);
        return host::null_answer();
    });
    table.add("idle_stop_heard", host::Runs::Async, [](host::Call& call) -> core::Result<host::Json> {
        auto session_id = call.args.text("sessionId");
        if (!session_id)
            return std::move(session_id).take_error();
        return host::Json(idle_stop_heard(call.app, *session_id));
    });
}

}  // namespace timer
