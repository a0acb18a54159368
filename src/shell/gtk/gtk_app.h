#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "shell/app.h"

namespace shell::gtk {

class GtkShellWindow;
class GtkTray;

struct GtkOptions {
    bool automation = false;
};

// The application on GTK. The thread that constructs it is the UI thread and runs the main loop.
class GtkApp final : public App {
public:
    GtkApp(core::Clock& clock, core::Runtime& runtime, AppConfig config, GtkOptions options);
    ~GtkApp() override;

    // Creates the configured windows and tray, runs the setup hook, then the main loop until an exit
    // request goes through. Answers the exit code.
    int run(Handlers handlers);
    bool restart_requested() const { return m_restart; }

    WindowPtr window(std::string_view label) override;
    std::vector<WindowPtr> windows() override;
    core::Result<WindowPtr> create_window(const WindowSpec& spec) override;
    core::Result<std::optional<Monitor>> primary_monitor() override;
    void emit(std::string_view event, const core::json::Ordered& payload) override;
    core::Result<Menu> default_menu() override;
    core::Result<void> set_app_menu(const Menu& menu) override;
    TrayPtr tray(std::string_view id) override;
    core::Result<std::filesystem::path> app_data_dir() override;
    core::Result<void> notify(const std::string& title, const std::string& body) override;
    core::Result<void> open_url(const std::string& url) override;
    void request_exit(int code) override;
    void request_restart() override;
    void run_on_ui(std::function<void()> fn) override;
    void post_to_ui(std::function<void()> fn) override;

    // --- for the backend's windows (UI thread)
    bool on_ui_thread() const { return std::this_thread::get_id() == m_ui_thread; }
    const std::optional<Menu>& app_menu() const { return m_app_menu; }
    void deliver_window_event(GtkShellWindow& window, const WindowEvent& event);
    void deliver_menu_event(const std::string& id);
    // A page's message on the bridge.
    void on_bridge_message(GtkShellWindow& window, const std::string& json_text);
    // The first configured window is the program's main window.
    bool is_main_window(std::string_view label) const;
    // Whether a window other than `label` that is a full window (decorated) is still open.
    bool other_full_window_open(std::string_view label);
    // Whether a tray host shows the program's tray icon.
    bool tray_connected() const;
    void window_gone(const std::string& label);
    // Made on first use: it may create the web view's storage inside the data folder.
    WebKitWebContext* web_context();

private:
    void exit_requested_on_ui(int code);
    void install_automation();

    GtkOptions m_options;
    Handlers m_handlers;
    std::thread::id m_ui_thread;
    WebKitWebContext* m_context = nullptr;

    std::mutex m_mutex;  // guards m_windows, m_ui_gone
    std::map<std::string, std::shared_ptr<GtkShellWindow>, std::less<>> m_windows;
    bool m_ui_gone = false;

    std::shared_ptr<GtkTray> m_tray;
    std::optional<Menu> m_app_menu;
    std::mutex m_notify_mutex;
    bool m_notify_ready = false;

    bool m_setup_done = false;
    std::atomic<bool> m_restart{false};
    bool m_exiting = false;
    int m_exit_code = 0;
};

}  // namespace shell::gtk
