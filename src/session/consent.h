#pragma once
#include <atomic>

// The recording consent: whether the signed-in user accepted the recording notice.
namespace session {

// Set by the web interface once the user accepted the recording notice; adoption of a timer
// started elsewhere waits for it.
inline std::atomic<bool> RECORDING_ALLOWED{false};

void set_recording_allowed(bool allowed);
// The consent belongs to the signed-in user: sign-out, forgetting the session and a new sign-in
// clear it, and the web interface reports it again for whoever is signed in.
void clear_recording_consent();

}  // namespace session
