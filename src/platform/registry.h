#pragma once
#include "shell/app.h"

namespace platform {

using Installer = void (*)(shell::App&);

// Each real platform service adds an installer here (from a static object in its own file); the
// program installs them all before its setup hook, so they win over the fallbacks setup registers.
struct InstallerRegistration {
    explicit InstallerRegistration(Installer installer);
};

void install_all(shell::App& app);

}  // namespace platform
