#pragma once
#include <chrono>

#include "shell/app.h"

namespace timer {

// Time given to the tracker and the activity sync to write and send their last work.
inline constexpr std::chrono::milliseconds kQuitSettleTime{3500};
// The longest "closed" may hold up the exit.
inline constexpr std::chrono::milliseconds kClosedReportLimit{2500};

// The longest the sequence waits for the credential store; past it, it goes on as without a token.
inline constexpr std::chrono::seconds kQuitTokenReadLimit{3};

// Told to every window, before the stop request goes out, when the quit sequence ends a tracked session:
// {"sessionId"}. The sequence counts that session in the ledger, so the windows drop it without counting
// it again or announcing the stop that follows.
inline constexpr const char* kQuittingEvent = "brannoval:quitting";

// The orderly end of the program, started by the first exit request: stops a tracked session on the
// service, adds it to the daily ledger, tells the service the desktop is closed and asks the shell to
// exit.
void quit_sequence(shell::App& app, bool had_session);

// For an exit that ends the program while the quit sequence still runs: counts the session the sequence
// is ending in the ledger, unless the sequence has done so already.
void count_session_of_cut_short_quit(shell::App& app);

}  // namespace timer
