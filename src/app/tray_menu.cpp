/*
 * Builds and drives the tray menu. Labels are cut to a fixed number of code points, and the
 * start/stop item's text follows the timer state and active label. Menu picks show the main
 * window, forward the toggle to the web interface as an event, or request exit, and a left click
 * shows or hides the main window. Two commands let the web interface rebuild the menu and set the
 * tray title.
 */
#include "app/tray_menu.h"

#include "core/utf8.h"
#include "host/config.h"
#include "views/main_window.h"

namespace app::tray {

std::string shorten_tray_label(std::string_view label) {
    constexpr std::size_t kMax = 36;
    // Counted in code points, not bytes, so 36 accented letters stay whole; a 40-code-point label
    // becomes its first 35 plus "…", 36 in all.
    if (core::count_code_points(label) <= kMax)
        return std::string(label);
    return std::string(core::truncate_code_points(label, kMax - 1)) + "\u2026";
}

std::string toggle_text(bool running, const std::optional<std::string>& label) {
    // An empty label counts as none, so an absent label and "" both give the plain texts.
    bool has_label = label && !label->empty();
    if (!running)
        return has_label ? "Start: " + shorten_tray_label(*label) : "Start timer";
    // Running with "Write report" gives "Stop timer · Write report"; stopped with it gives "Start:
    // Write report".
    return has_label ? "Stop timer \u00b7 " + shorten_tray_label(*label) : "Stop timer";
}

// Always returns a menu; the App argument is unused.
core::Result<shell::Menu> build_tray_menu(shell::App&, bool running,
                                          const std::optional<std::string>& label) {
    shell::Menu menu;
    menu.items = {
        shell::MenuItem::item("tray:toggle-timer", toggle_text(running, label)),
        shell::MenuItem::item("tray:show-main", "Show Trellion"),
        shell::MenuItem::separator(),
        shell::MenuItem::item("tray:quit", "Quit Trellion", "CmdOrCtrl+Q"),
    };
    return menu;
}

// Unknown ids are ignored. Quit goes through request_exit, so on_run_event runs the quit sequence
// as for any other exit.
void on_tray_menu_event(shell::App& app, const std::string& item_id) {
    if (item_id == "tray:show-main")
        views::show_main_window(app);
    else if (item_id == "tray:toggle-timer")
        app.emit("tray:toggle-timer", nullptr);
    else if (item_id == "tray:quit")
        app.request_exit(0);
}

void on_tray_icon_event(shell::App& app, const shell::TrayIconEvent& event) {
    using E = shell::TrayIconEvent;
    // Only the release of a left click acts, so one click toggles once; presses, other buttons and
    // other event kinds are ignored.
    if (event.kind != E::Kind::Click || event.button != E::Button::Left || event.state != E::ButtonState::Up)
        return;
    shell::WindowPtr main = app.window(host::kMainWindow);
    if (!main)
        return;
    // If visibility cannot be read, the window is shown rather than hidden.
    auto visible = main->is_visible();
    if (visible.ok() && visible.value())
        (void)main->hide();
    else
        views::show_main_window(app);
}

void register_commands(host::CommandTable& table) {
    table.add("update_tray_menu", host::Runs::Sync, [](host::Call& call) -> core::Result<host::Json> {
        // "running" is required and "activeLabel" optional; a missing or mistyped argument returns
        // its error before the tray is touched.
        auto running = call.args.flag("running");
        if (!running)
            return std::move(running).take_error();
        auto label = call.args.optional_text("activeLabel");
        if (!label)
            return std::move(label).take_error();
        // A missing tray is an error here, unlike at startup, where it is only logged.
        shell::TrayPtr tray = call.app.tray(host::kTrayId);
        if (!tray)
            return core::fail("tray not found");
        auto menu = build_tray_menu(call.app, *running, *label);
        if (!menu)
            return std::move(menu).take_error();
        if (auto set = tray->set_menu(*menu); !set)
            return std::move(set).take_error();
        return host::null_answer();
    });
    table.add("update_tray_title", host::Runs::Sync, [](host::Call& call) -> core::Result<host::Json> {
        // An absent title is passed to set_title as absent; a wrong type returns an error first.
        auto title = call.args.optional_text("title");
        if (!title)
            return std::move(title).take_error();
        shell::TrayPtr tray = call.app.tray(host::kTrayId);
        if (!tray)
            return core::fail("tray not found");
        if (auto set = tray->set_title(*title); !set)
            return std::move(set).take_error();
        return host::null_answer();
    });
}

}  // namespace app::tray
