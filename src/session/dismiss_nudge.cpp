#include "session/dismiss_nudge.h"

namespace session {

// The reminder pop-up does not exist yet, so there is nothing to close; its owner fills this in.
void dismiss_nudge(shell::App& /*app*/) {}

}  // namespace session
