#pragma once
#include <optional>
#include <string>

#include "host/dispatcher.h"
#include "session/consent.h"
#include "session/session_state.h"
#include "shell/app.h"

// Starting and ending the tracked timer session, and what ends a session's background work.
namespace timer {

// Stores a new record unless the same session id is already tracked (in whichever workspace).
core::Result<void> start_session_tracking(shell::App& app, const std::string& workspace_id,
                                          const std::optional<std::string>& session_id);
void clear_session(shell::App& app);
// Ends the tracked session when it is `session_id` (or, with `also_when_none`, when nothing is
// tracked) and stops the background loops; true when it did.
enum class WhenNone { Ignore, StopLoops };
bool end_session_if_current(session::SessionState& state, const std::optional<std::string>& session_id,
                            WhenNone when_none, shell::App& app);
bool is_current_session(shell::App& app, const std::optional<std::string>& session_id);
// A copy of the tracked session; none without one or when its record cannot be read.
std::optional<session::TrackedSession> tracked_session(shell::App& app);
// Tells the tracker and the activity sync to stop; does not wait for them.
void stop_background_loops(shell::App& app);

void register_tracking_commands(host::CommandTable& table);

}  // namespace timer
