#pragma once
#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/app.h"

namespace shell::headless {

struct EmittedEvent {
    std::string window;
    std::string event;
    core::json::Ordered payload;
};

class HeadlessApp;

// A window without a display: it records what was asked of it.
class HeadlessWindow final : public Window {
public:
    HeadlessWindow(HeadlessApp& app, WindowSpec spec);

    const std::string& label() const override { return m_spec.label; }
    core::Result<void> show() override;
    core::Result<void> hide() override;
    core::Result<void> set_focus() override;
    core::Result<void> unminimize() override;
    core::Result<void> close() override;
    core::Result<void> destroy() override;
    core::Result<bool> is_visible() override;
    core::Result<bool> is_minimized() override;
    core::Result<bool> is_focused() override;
    core::Result<void> set_size(Size logical) override;
    core::Result<void> set_position(Position logical) override;
    core::Result<Size> inner_size() override;
    core::Result<Size> outer_size() override;
    core::Result<Position> outer_position() override;
    core::Result<double> scale_factor() override;
    core::Result<std::optional<Monitor>> current_monitor() override;
    core::Result<void> set_maximizable(bool maximizable) override;
    core::Result<void> set_icon(std::span<const std::uint8_t> png) override;
    core::Result<void> request_user_attention() override;
    core::Result<void> emit(std::string_view event, const core::json::Ordered& payload) override;

    // Test controls and observations.
    const WindowSpec& spec() const { return m_spec; }
    bool destroyed() const;
    bool maximizable() const;
    bool has_icon() const;
    int attention_requests() const;
    std::vector<std::string> calls() const;  // operations in order: "show", "set_focus", ...
    void minimize();
    // Pretends the user acted: focus change, close button.
    void fire(const WindowEvent& event);
    // Makes every later operation fail with `error` (empty: succeed again).
    void fail_operations(std::string error);

private:
    core::Result<void> record(std::string op);
    HeadlessApp& m_app;
    mutable std::mutex m_mutex;
    WindowSpec m_spec;
    bool m_visible;
    bool m_minimized = false;
    bool m_focused = false;
    bool m_destroyed = false;
    bool m_maximizable;
    bool m_has_icon = false;
    int m_attention = 0;
    Size m_size;
    Position m_position;
    std::vector<std::string> m_calls;
    std::string m_fail;
};

class HeadlessTray final : public Tray {
public:
    HeadlessTray(HeadlessApp& app, std::string id) : m_app(app), m_id(std::move(id)) {}
    const std::string& id() const override { return m_id; }
    core::Result<void> set_menu(const Menu& menu) override;
    core::Result<void> set_show_menu_on_left_click(bool show) override;
    core::Result<void> set_title(const std::optional<std::string>& title) override;
    core::Result<void> set_tooltip(const std::string& tooltip) override;
    void on_menu_event(MenuHandler handler) override;
    void on_icon_event(IconHandler handler) override;
    bool connected_to_host() const override { return m_connected; }

    std::optional<Menu> menu() const;
    std::optional<std::string> title() const;
    std::string tooltip() const;
    bool show_menu_on_left_click() const;
    bool has_handlers() const;
    void click_item(const std::string& id);
    void click_icon(const TrayIconEvent& event);
    void fail_operations(std::string error);
    void set_connected_to_host(bool connected) { m_connected = connected; }

private:
    HeadlessApp& m_app;
    std::string m_id;
    std::atomic<bool> m_connected{true};
    mutable std::mutex m_mutex;
    std::optional<Menu> m_menu;
    std::optional<std::string> m_title;
    std::string m_tooltip;
    bool m_menu_on_left = true;
    MenuHandler m_menu_handler;
    IconHandler m_icon_handler;
    std::string m_fail;
};

struct HeadlessOptions {
    std::filesystem::path data_dir;
    std::optional<std::string> data_dir_error;
    bool create_tray = true;
    bool default_menu_fails = false;
    std::optional<Monitor> primary_monitor = Monitor{"headless", {0, 0}, {1920, 1080}, {0, 0}, {1920, 1040}, 1.0};
};

// The shell without a display: the same interface, driven by tests and by the program in CI.
class HeadlessApp final : public App {
public:
    HeadlessApp(core::Clock& clock, core::Runtime& runtime, AppConfig config, HeadlessOptions options);
    ~HeadlessApp() override;

    // Builds the configured windows and tray, then runs the setup hook on the UI thread.
    core::Result<void> start(Handlers handlers);

    // A page's command call; the future holds its answer.
    std::future<Answer> invoke(const std::string& window_label, const std::string& name, core::json::Ordered args);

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

    // Observations for tests.
    std::shared_ptr<HeadlessWindow> headless_window(std::string_view label);
    std::shared_ptr<HeadlessTray> headless_tray();
    std::optional<Menu> app_menu() const;
    std::vector<EmittedEvent> emitted() const;
    std::vector<std::pair<std::string, std::string>> notifications() const;
    std::vector<std::string> opened_urls() const;
    int exit_requests() const;
    bool restart_requested() const;
    // The exit code once the program has exited (an exit request went through).
    std::optional<int> exit_code() const;
    // Blocks until the program has exited, at most `limit` of real time.
    std::optional<int> wait_exit(std::chrono::milliseconds limit = std::chrono::seconds(10));
    void click_menu(const std::string& id);
    // Chooses a standard item of the application menu as the desktop shells carry it out (Quit asks
    // to exit; the others act on a web view, which this shell has none of).
    void choose_predefined(PredefinedItem item);
    // Waits until everything queued for the UI thread has run.
    void drain_ui();
    // Makes every later create_window fail with `error` (empty: succeed again).
    void fail_window_creation(std::string error);

    void record_emit(const std::string& window, std::string_view event, const core::json::Ordered& payload);
    void window_event(HeadlessWindow& window, const WindowEvent& event);

private:
    void ui_main();
    bool on_ui_thread() const { return std::this_thread::get_id() == m_ui_thread.get_id(); }

    HeadlessOptions m_options;
    Handlers m_handlers;

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_queue;
    bool m_stop = false;
    std::thread m_ui_thread;

    std::map<std::string, std::shared_ptr<HeadlessWindow>, std::less<>> m_windows;
    std::shared_ptr<HeadlessTray> m_tray;
    std::optional<Menu> m_app_menu;
    std::vector<EmittedEvent> m_emitted;
    std::vector<std::pair<std::string, std::string>> m_notifications;
    std::vector<std::string> m_opened;
    std::string m_create_fail;
    int m_exit_requests = 0;
    bool m_restart = false;
    std::optional<int> m_exit_code;
};

}  // namespace shell::headless
