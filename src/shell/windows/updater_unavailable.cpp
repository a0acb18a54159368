// The Windows build has no updater: the package, its verification and its installation are the Linux
// program's (shell/updater.cpp). Its plug-in commands answer that plainly.
#include "shell/updater.h"

namespace shell::updater {

void handle_command(App& /*app*/, std::string_view /*command*/, const Invoke& invoke) {
    invoke.responder.reject("Updates are not available in this build.");
}

}  // namespace shell::updater
