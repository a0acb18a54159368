#pragma once
#include <atomic>
#include <optional>
#include <string>

#include "app/dispatcher.h"
#include "session/session_state.h"
#include "shell/app.h"

// The record of the tracked timer session, the recording consent flag, and what ends a session's
// background work.
namespace session {


// Set by the web interface once the user accepted the recording notice; adoption of a timer
// started elsewhere waits for it.
inline std::atomic<bool> RECORDING_ALLOWED{false};

void set_recording_allowed(bool allowed);
// The consent belongs to the signed-in user: sign-out, forgetting the session and a new sign-in
// clear it, and the web interface reports it again for whoever is signed in.
void clear_recording_consent();

// Stores a new record unless the same session (id and workspace) is already tracked.
core::Result<void> start_session_tracking(shell::App& app, const std::string& workspace_id,
                                          const std::optional<std::string>& session_id);
void clear_session(shell::App& app);
// Ends the tracked session when it is `session_id` (or, with `also_when_none`, when nothing is
// tracked) and stops the background loops; true when it did.
enum class WhenNone { Ignore, StopLoops };
bool end_session_if_current(SessionState& state, const std::optional<std::string>& session_id, WhenNone when_none,
                            shell::App& app);
bool is_current_session(shell::App& app, const std::optional<std::string>& session_id);
// Tells the tracker and the activity sync to stop; does not wait for them.
void stop_background_loops(shell::App& app);

enum class TokenStatus { Present, Missing, Unreadable };
struct AuthToken {
    TokenStatus status = TokenStatus::Missing;
    std::string token;  // only when present
};
// The credential store's entry for the token, without logging; an empty text counts as none.
core::Result<std::optional<std::string>> read_stored_token(shell::App& app);
// For background tasks: a read failure is logged and answered as unreadable.
AuthToken read_auth_token(shell::App& app);

void register_tracking_commands(app::CommandTable& table);

}  // namespace session
