#include "views/changelog_window.h"

namespace views {

core::Result<void> open_changelog_window(shell::App& app) {
    shell::WindowPtr window = app.window(kChangelogWindow);
    if (!window)
        return {};
    (void)window->show();
    (void)window->unminimize();
    (void)window->set_focus();
    return {};
}

}  // namespace views
