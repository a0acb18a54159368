#include "timer/quit.h"

namespace timer {

void quit_sequence(shell::App& app, bool /*had_session*/) {
    app.request_exit(0);
}

}  // namespace timer
