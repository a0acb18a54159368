#pragma once
#include "shell/app.h"

namespace timer {

// The orderly end of the program, started by the first exit request; asks the shell to exit when done.
void quit_sequence(shell::App& app, bool had_session);

}  // namespace timer
