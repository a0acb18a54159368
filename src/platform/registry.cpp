#include "platform/registry.h"

#include <vector>

namespace platform {
namespace {

std::vector<Installer>& installers() {
    static std::vector<Installer> list;
    return list;
}

}  // namespace

InstallerRegistration::InstallerRegistration(Installer installer) { installers().push_back(installer); }

void install_all(shell::App& app) {
    for (Installer install : installers())
        install(app);
}

}  // namespace platform
