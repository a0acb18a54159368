#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "core/clock.h"
#include "core/json.h"
#include "core/result.h"
#include "core/runtime.h"
#include "shell/config.h"
#include "shell/events.h"
#include "shell/invoke.h"
#include "shell/tray.h"
#include "shell/types.h"
#include "shell/window.h"

namespace shell {

[[noreturn]] void fatal(std::string_view message);
std::string type_name(const std::type_info& type);

// The application handle that commands, handlers and tasks receive. Each shell implements it.
class App {
public:
    App(core::Clock& clock, core::Runtime& runtime) : m_clock(clock), m_runtime(runtime) {}
    virtual ~App() = default;
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // --- managed states: one value per type; the first registration wins.
    template <class T, class... Args>
    bool manage(Args&&... args) {
        std::lock_guard lock(m_states_mutex);
        auto [it, inserted] = m_states.try_emplace(std::type_index(typeid(T)));
        if (inserted)
            it->second = std::make_shared<T>(std::forward<Args>(args)...);
        return inserted;
    }
    template <class T>
    T* try_state() {
        std::lock_guard lock(m_states_mutex);
        auto it = m_states.find(std::type_index(typeid(T)));
        return it == m_states.end() ? nullptr : static_cast<T*>(it->second.get());
    }
    // Asking for a state that was never registered is a programming error.
    template <class T>
    T& state() {
        if (T* s = try_state<T>())
            return *s;
        fatal("state not managed for `" + type_name(typeid(T)) + "`; register it with App::manage first");
    }

    core::Clock& clock() { return m_clock; }
    core::Runtime& runtime() { return m_runtime; }

    // --- windows
    virtual WindowPtr window(std::string_view label) = 0;
    virtual std::vector<WindowPtr> windows() = 0;
    virtual core::Result<WindowPtr> create_window(const WindowSpec& spec) = 0;
    virtual core::Result<std::optional<Monitor>> primary_monitor() = 0;

    // --- events to pages
    virtual void emit(std::string_view event, const core::json::Ordered& payload) = 0;

    // --- menus and tray
    virtual core::Result<Menu> default_menu() = 0;
    virtual core::Result<void> set_app_menu(const Menu& menu) = 0;
    virtual TrayPtr tray(std::string_view id) = 0;

    // --- paths
    virtual core::Result<std::filesystem::path> app_data_dir() = 0;

    // --- plug-ins
    virtual core::Result<void> notify(const std::string& title, const std::string& body) = 0;
    virtual core::Result<void> open_url(const std::string& url) = 0;

    // --- life
    // Asks the application to exit; the run-event handler may hold the request back.
    virtual void request_exit(int code) = 0;
    virtual void request_restart() = 0;
    // Runs `fn` on the UI thread (at once when already on it) and waits for it.
    virtual void run_on_ui(std::function<void()> fn) = 0;
    // Queues `fn` for the UI thread without waiting.
    virtual void post_to_ui(std::function<void()> fn) = 0;

    const AppConfig& config() const { return m_config; }

protected:
    AppConfig m_config;

private:
    core::Clock& m_clock;
    core::Runtime& m_runtime;
    std::mutex m_states_mutex;
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_states;
};

// The program's side of the shell: what the shell calls.
struct Handlers {
    std::function<core::Result<void>(App&)> setup;
    // Answers false when the name is unknown (the shell then answers with its not-found failure).
    std::function<bool(App&, Invoke)> invoke;
    std::function<void(App&, Window&, const WindowEvent&)> window_event;
    std::function<void(App&, const MenuEvent&)> menu_event;
    std::function<void(App&, RunEvent&)> run_event;
};

// The standard application menu: File (Close Window, Quit), Edit, Window, Help.
Menu standard_menu(std::string_view product_name);

// The shell's not-found failure for a command name that nothing handles.
std::string command_not_found(std::string_view name);

}  // namespace shell
