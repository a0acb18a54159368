#include "activity/commands.h"

#include "activity/activity_sync.h"
#include "activity/store.h"
#include "activity/tracker.h"
#include "activity/window_snapshot.h"

namespace activity {
namespace {

core::Result<host::Json> null_or_error(core::Result<void> done) {
    if (!done)
        return std::move(done).take_error();
    return host::null_answer();
}

}  // namespace

void register_commands(host::CommandTable& table) {
    using host::Call;
    using host::Runs;
    table.add("clear_local_data", Runs::Sync,
              [](Call& call) { return null_or_error(clear_local_data(call.app.state<DbState>())); });
    table.add("start_tracking", Runs::Async, [](Call& call) -> core::Result<host::Json> {
        auto session_id = call.args.text("sessionId");
        if (!session_id)
            return std::move(session_id).take_error();
        auto task_id = call.args.text("taskId");
        if (!task_id)
            return std::move(task_id).take_error();
        auto workspace_id = call.args.optional_text("workspaceId");
        if (!workspace_id)
            return std::move(workspace_id).take_error();
        return null_or_error(start_tracking(call.app, *session_id, *task_id, *workspace_id));
    });
    table.add("stop_tracking", Runs::Sync,
              [](Call& call) { return null_or_error(stop_tracking(call.app.state<TrackerState>())); });
    table.add("start_activity_sync", Runs::Sync, [](Call& call) -> core::Result<host::Json> {
        auto workspace_id = call.args.text("workspaceId");
        if (!workspace_id)
            return std::move(workspace_id).take_error();
        auto project_id = call.args.text("projectId");
        if (!project_id)
            return std::move(project_id).take_error();
        return null_or_error(start_activity_sync(call.app, *workspace_id, *project_id));
    });
    table.add("stop_activity_sync", Runs::Sync, [](Call& call) {
        return null_or_error(stop_activity_sync(call.app.state<ActivitySyncState>()));
    });
    table.add("peek_window_behind", Runs::Async,
              [](Call& call) -> core::Result<host::Json> { return peek_window_behind(call.app); });
}

}  // namespace activity
