#include "views/changelog_window.h"

#include <optional>

namespace views {

shell::WindowSpec changelog_window_spec() {
    shell::WindowSpec spec;
    spec.label = kChangelogWindow;
    spec.url = "index.html";
    spec.title = "Trellion \u2014 Update Logs";
    spec.size = {520, 640};
    spec.min_size = shell::Size{420, 480};
    spec.init_script = "window.__BRANNOVALE_VIEW__='changelog';";
    return spec;
}

core::Result<void> open_changelog_window(shell::App& app) {
    // On the UI thread, so that the menu and the command asking at the same time build one window.
    std::optional<core::Result<void>> outcome;
    app.run_on_ui([&] {
        if (shell::WindowPtr window = app.window(kChangelogWindow)) {
            (void)window->show();
            // A minimised window would stay an icon however much it is focused.
            (void)window->unminimize();
            (void)window->set_focus();
            outcome.emplace();
            return;
        }
        auto built = app.create_window(changelog_window_spec());
        if (!built)
            outcome = core::fail(built.error());
        else
            outcome.emplace();
    });
    return outcome ? std::move(*outcome) : core::fail("the changelog window could not be built");
}

}  // namespace views
