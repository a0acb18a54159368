/*
 * A display-free shell whose UI thread is a worker started by the constructor, which runs queued
 * closures in order. Windows and the tray keep their state behind their own mutexes and record
 * what was asked of them. They forward events to the app, which delivers each to the handlers on
 * the UI thread and waits until it has run. Exit requests also go through that queue, and
 * wait_exit sleeps on the same condition variable the queue uses. Tests inject failures with
 * fail_operations and fail_window_creation and read the recorded calls back.
 */
#include "shell/headless/headless_app.h"

#include "shell/plugins.h"

namespace shell::headless {

using core::Result;
using Json = core::json::Ordered;

// ---- window

HeadlessWindow::HeadlessWindow(HeadlessApp& app, WindowSpec spec)
    : m_app(app), m_spec(std::move(spec)), m_visible(m_spec.visible), m_maximizable(m_spec.maximizable),
      m_size(m_spec.size), m_position(m_spec.position.value_or(Position{100, 100})) {}

// Checks run in a fixed order: destroyed first, then the injected failure. Only after both pass is
// the operation appended, so calls() lists only operations that succeeded this far.
Result<void> HeadlessWindow::record(std::string op) {
    std::lock_guard lock(m_mutex);
    if (m_destroyed)
        return core::fail("the window is gone");
    if (!m_fail.empty())
        return core::fail(m_fail);
    m_calls.push_back(std::move(op));
    return {};
}

Result<void> HeadlessWindow::show() {
    if (auto r = record("show"); !r)
        return r;
    // record has already released m_mutex, and std::mutex is not recursive, so the state change
    // takes the lock a second time.
    std::lock_guard lock(m_mutex);
    m_visible = true;
    return {};
}

Result<void> HeadlessWindow::hide() {
    if (auto r = record("hide"); !r)
        return r;
    std::lock_guard lock(m_mutex);
    m_visible = false;
    m_focused = false;
    return {};
}

// The Focused event goes out only on a change from unfocused to focused, so calling set_focus
// twice in a row yields one event. It is sent outside the lock because window_event blocks until
// the handler has run, and a handler calling back into this window would otherwise wait on m_mutex
// forever.
Result<void> HeadlessWindow::set_focus() {
    if (auto r = record("set_focus"); !r)
        return r;
    bool gained;
    {
        std::lock_guard lock(m_mutex);
        gained = !m_focused;
        m_focused = true;
    }
    if (gained)
        m_app.window_event(*this, {WindowEvent::Kind::Focused, true});
    return {};
}

Result<void> HeadlessWindow::unminimize() {
    if (auto r = record("unminimize"); !r)
        return r;
    std::lock_guard lock(m_mutex);
    m_minimized = false;
    return {};
}

Result<void> HeadlessWindow::close() {
    if (auto r = record("close"); !r)
        return r;
    // The close goes ahead whatever the handler does: the event is delivered, then destroy runs
    // unconditionally.
    m_app.window_event(*this, {WindowEvent::Kind::CloseRequested, false});
    return destroy();
}

// Bypasses record, so fail_operations does not block it. A second call fails with "the window is
// gone", which makes close on a destroyed window fail at record instead.
Result<void> HeadlessWindow::destroy() {
    {
        std::lock_guard lock(m_mutex);
        if (m_destroyed)
            return core::fail("the window is gone");
        m_destroyed = true;
        m_visible = false;
        m_calls.push_back("destroy");
    }
    m_app.window_event(*this, {WindowEvent::Kind::Destroyed, false});
    return {};
}

Result<bool> HeadlessWindow::is_visible() {
    std::lock_guard lock(m_mutex);
    if (m_destroyed)
        return core::fail("the window is gone");
    if (!m_fail.empty())
        return core::fail(m_fail);
    return m_visible;
}

// Unlike is_visible, this ignores an injected failure; is_focused below checks neither destruction
// nor failure.
Result<bool> HeadlessWindow::is_minimized() {
    std::lock_guard lock(m_mutex);
    if (m_destroyed)
        return core::fail("the window is gone");
    return m_minimized;
}

Result<bool> HeadlessWindow::is_focused() {
    std::lock_guard lock(m_mutex);
    return m_focused;
}

Result<void> HeadlessWindow::set_size(Size logical) {
    if (auto r = record("set_size"); !r)
        return r;
    std::lock_guard lock(m_mutex);
    // Stores whatever clamp_to_limits returns for this window's spec, which need not be the
    // requested size.
    m_size = clamp_to_limits(m_spec, logical);
    return {};
}

Result<void> HeadlessWindow::set_position(Position logical) {
    if (auto r = record("set_position"); !r)
        return r;
    std::lock_guard lock(m_mutex);
    m_position = logical;
    return {};
}

Result<Size> HeadlessWindow::inner_size() {
    std::lock_guard lock(m_mutex);
    return m_size;
}

Result<Size> HeadlessWindow::outer_size() {
    std::lock_guard lock(m_mutex);
    // Decorated windows add a fixed 30 to the height: inner 800x600 gives outer 800x630, and
    // undecorated windows report 800x600 for both.
    return Size{m_size.width, m_size.height + (m_spec.decorations ? 30 : 0)};
}

Result<Position> HeadlessWindow::outer_position() {
    std::lock_guard lock(m_mutex);
    return m_position;
}

// Fixed at 1.0, so logical and physical sizes are the same here.
Result<double> HeadlessWindow::scale_factor() { return 1.0; }

// Every window reports the app's configured primary monitor; by default that is the 1920x1080
// "headless" entry of HeadlessOptions.
Result<std::optional<Monitor>> HeadlessWindow::current_monitor() { return m_app.primary_monitor(); }

Result<void> HeadlessWindow::set_maximizable(bool maximizable) {
    if (auto r = record("set_maximizable"); !r)
        return r;
    std::lock_guard lock(m_mutex);
    m_maximizable = maximizable;
    return {};
}

Result<void> HeadlessWindow::set_icon(std::span<const std::uint8_t> png) {
    if (auto r = record("set_icon"); !r)
        return r;
    // Only the 8-byte PNG signature is compared; the rest of the data is not examined. The call
    // was already recorded above, so a rejected icon still shows up in calls().
    static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (png.size() < sizeof kSignature || !std::equal(std::begin(kSignature), std::end(kSignature), png.begin()))
        return core::fail("the icon is not a PNG image");
    std::lock_guard lock(m_mutex);
    m_has_icon = true;
    return {};
}

Result<void> HeadlessWindow::request_user_attention() {
    if (auto r = record("request_user_attention"); !r)
        return r;
    std::lock_guard lock(m_mutex);
    ++m_attention;
    return {};
}

// Does not go through record: emits never appear in calls() and ignore fail_operations. The window
// lock is released before record_emit takes the app's lock.
Result<void> HeadlessWindow::emit(std::string_view event, const Json& payload) {
    {
        std::lock_guard lock(m_mutex);
        if (m_destroyed)
            return core::fail("the window is gone");
    }
    m_app.record_emit(m_spec.label, event, payload);
    return {};
}

bool HeadlessWindow::destroyed() const {
    std::lock_guard lock(m_mutex);
    return m_destroyed;
}
bool HeadlessWindow::maximizable() const {
    std::lock_guard lock(m_mutex);
    return m_maximizable;
}
bool HeadlessWindow::has_icon() const {
    std::lock_guard lock(m_mutex);
    return m_has_icon;
}
int HeadlessWindow::attention_requests() const {
    std::lock_guard lock(m_mutex);
    return m_attention;
}
std::vector<std::string> HeadlessWindow::calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}
// A test control with no Window counterpart: it sets the flag without recording a call or sending
// an event.
void HeadlessWindow::minimize() {
    std::lock_guard lock(m_mutex);
    m_minimized = true;
}
// Only Focused changes this window's state; every other kind, including CloseRequested, is just
// passed to the handlers, so a simulated close button does not destroy the window.
void HeadlessWindow::fire(const WindowEvent& event) {
    if (event.kind == WindowEvent::Kind::Focused) {
        std::lock_guard lock(m_mutex);
        m_focused = event.focused;
    }
    m_app.window_event(*this, event);
}
void HeadlessWindow::fail_operations(std::string error) {
    std::lock_guard lock(m_mutex);
    m_fail = std::move(error);
}

// ---- tray

Result<void> HeadlessTray::set_menu(const Menu& menu) {
    std::lock_guard lock(m_mutex);
    if (!m_fail.empty())
        return core::fail(m_fail);
    m_menu = menu;
    return {};
}
Result<void> HeadlessTray::set_show_menu_on_left_click(bool show) {
    std::lock_guard lock(m_mutex);
    if (!m_fail.empty())
        return core::fail(m_fail);
    m_menu_on_left = show;
    return {};
}
Result<void> HeadlessTray::set_title(const std::optional<std::string>& title) {
    std::lock_guard lock(m_mutex);
    if (!m_fail.empty())
        return core::fail(m_fail);
    m_title = title;
    return {};
}
// Unlike the other setters, this ignores fail_operations, so start can always apply the configured
// tooltip.
Result<void> HeadlessTray::set_tooltip(const std::string& tooltip) {
    std::lock_guard lock(m_mutex);
    m_tooltip = tooltip;
    return {};
}
void HeadlessTray::on_menu_event(MenuHandler handler) {
    std::lock_guard lock(m_mutex);
    m_menu_handler = std::move(handler);
}
void HeadlessTray::on_icon_event(IconHandler handler) {
    std::lock_guard lock(m_mutex);
    m_icon_handler = std::move(handler);
}
std::optional<Menu> HeadlessTray::menu() const {
    std::lock_guard lock(m_mutex);
    return m_menu;
}
std::optional<std::string> HeadlessTray::title() const {
    std::lock_guard lock(m_mutex);
    return m_title;
}
std::string HeadlessTray::tooltip() const {
    std::lock_guard lock(m_mutex);
    return m_tooltip;
}
bool HeadlessTray::show_menu_on_left_click() const {
    std::lock_guard lock(m_mutex);
    return m_menu_on_left;
}
bool HeadlessTray::has_handlers() const {
    std::lock_guard lock(m_mutex);
    return m_menu_handler && m_icon_handler;
}
// The handler is copied under the lock and called without it, so a handler that calls
// on_menu_event cannot deadlock. Capturing by reference works because run_on_ui returns only after
// the call.
void HeadlessTray::click_item(const std::string& id) {
    MenuHandler h;
    {
        std::lock_guard lock(m_mutex);
        h = m_menu_handler;
    }
    if (h)
        m_app.run_on_ui([&] { h(m_app, id); });
}
void HeadlessTray::click_icon(const TrayIconEvent& event) {
    IconHandler h;
    {
        std::lock_guard lock(m_mutex);
        h = m_icon_handler;
    }
    if (h)
        m_app.run_on_ui([&] { h(m_app, event); });
}
void HeadlessTray::fail_operations(std::string error) {
    std::lock_guard lock(m_mutex);
    m_fail = std::move(error);
}

// ---- app

HeadlessApp::HeadlessApp(core::Clock& clock, core::Runtime& runtime, AppConfig config, HeadlessOptions options)
    : App(clock, runtime), m_options(std::move(options)) {
    m_config = std::move(config);
    // Started last; the mutex, condition variable, queue and stop flag that ui_main uses are
    // declared before m_ui_thread and so are already constructed.
    m_ui_thread = std::thread(&HeadlessApp::ui_main, this);
}

// ui_main returns only once the queue is empty, so closures still queued at this point run before
// join returns. With two pending, both run, then the thread ends.
HeadlessApp::~HeadlessApp() {
    // Background work may still call into the shell: end it before the UI thread goes.
    runtime().shutdown();
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_cv.notify_all();
    m_ui_thread.join();
}

// The lock is dropped while fn runs, so a task may post more work or call locked observers without
// deadlocking.
void HeadlessApp::ui_main() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_cv.wait(lock, [&] { return m_stop || !m_queue.empty(); });
        if (m_queue.empty())
            return;
        auto fn = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        fn();
        lock.lock();
    }
}

void HeadlessApp::post_to_ui(std::function<void()> fn) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(fn));
    }
    m_cv.notify_all();
}

// On the UI thread fn runs inline, since posting and then waiting there would wait on itself. From
// other threads the caller blocks until fn has run, which is why captures by reference are sound.
void HeadlessApp::run_on_ui(std::function<void()> fn) {
    if (on_ui_thread()) {
        fn();
        return;
    }
    std::promise<void> done;
    post_to_ui([&] {
        fn();
        done.set_value();
    });
    done.get_future().wait();
}

// The queue is FIFO, so once this empty task runs, everything posted before it has run; work those
// tasks post in turn may still be pending.
void HeadlessApp::drain_ui() { run_on_ui([] {}); }

void HeadlessApp::fail_window_creation(std::string error) {
    std::lock_guard lock(m_mutex);
    m_create_fail = std::move(error);
}

// Window creation errors, such as duplicate labels in the config, are discarded. A tray is built
// only when the config has one and the options allow it. The result is whatever setup returned, or
// success when there is no setup hook.
Result<void> HeadlessApp::start(Handlers handlers) {
    m_handlers = std::move(handlers);
    Result<void> outcome;
    run_on_ui([&] {
        for (const WindowSpec& spec : m_config.windows)
            (void)create_window(spec);
        if (m_config.tray && m_options.create_tray) {
            m_tray = std::make_shared<HeadlessTray>(*this, m_config.tray->id);
            (void)m_tray->set_tooltip(m_config.tray->tooltip);
            (void)m_tray->set_show_menu_on_left_click(m_config.tray->menu_on_left_click);
        }
        if (m_handlers.setup)
            outcome = m_handlers.setup(*this);
    });
    return outcome;
}

// The promise is shared because the Responder may be copied and answered later from anywhere. The
// future becomes ready only when some handler answers.
std::future<Answer> HeadlessApp::invoke(const std::string& window_label, const std::string& name, Json args) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    Responder responder([promise](Answer a) { promise->set_value(std::move(a)); });
    post_to_ui([this, inv = Invoke{name, std::move(args), window_label, responder}]() mutable {
        if (inv.name.starts_with(kPluginPrefix)) {
            handle_plugin_command(*this, std::move(inv));
            return;
        }
        // The responder and name are copied before inv is moved into the handler, so an unhandled
        // command can still be rejected.
        Responder r = inv.responder;
        std::string name = inv.name;
        if (!m_handlers.invoke || !m_handlers.invoke(*this, std::move(inv)))
            r.reject(command_not_found(name));
    });
    return future;
}

WindowPtr HeadlessApp::window(std::string_view label) { return headless_window(label); }

// Destroyed windows stay in the map but are hidden from lookups. The lock order here is app then
// window; window methods release their own lock before calling into the app.
std::shared_ptr<HeadlessWindow> HeadlessApp::headless_window(std::string_view label) {
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(label);
    if (it == m_windows.end() || it->second->destroyed())
        return nullptr;
    return it->second;
}

std::vector<WindowPtr> HeadlessApp::windows() {
    std::lock_guard lock(m_mutex);
    std::vector<WindowPtr> out;
    for (auto& [label, w] : m_windows)
        if (!w->destroyed())
            out.push_back(w);
    return out;
}

// A label is taken only while its window lives: after "main" is destroyed, creating "main" again
// replaces the map entry.
Result<WindowPtr> HeadlessApp::create_window(const WindowSpec& spec) {
    std::lock_guard lock(m_mutex);
    if (!m_create_fail.empty())
        return core::fail(m_create_fail);
    auto it = m_windows.find(spec.label);
    if (it != m_windows.end() && !it->second->destroyed())
        return core::fail("a window with label `" + spec.label + "` already exists");
    auto w = std::make_shared<HeadlessWindow>(*this, spec);
    m_windows[spec.label] = w;
    return WindowPtr(w);
}

Result<std::optional<Monitor>> HeadlessApp::primary_monitor() { return m_options.primary_monitor; }

// Sends to a snapshot of the live windows; per-window failures, such as a window destroyed after
// the snapshot, are ignored.
void HeadlessApp::emit(std::string_view event, const Json& payload) {
    for (const WindowPtr& w : windows())
        (void)w->emit(event, payload);
}

void HeadlessApp::record_emit(const std::string& window, std::string_view event, const Json& payload) {
    std::lock_guard lock(m_mutex);
    m_emitted.push_back({window, std::string(event), payload});
}

Result<Menu> HeadlessApp::default_menu() {
    if (m_options.default_menu_fails)
        return core::fail("the default menu could not be built");
    return standard_menu(m_config.product_name);
}

Result<void> HeadlessApp::set_app_menu(const Menu& menu) {
    std::lock_guard lock(m_mutex);
    m_app_menu = menu;
    return {};
}

// There is at most one tray, and it is returned only when the id matches.
TrayPtr HeadlessApp::tray(std::string_view id) {
    if (m_tray && m_tray->id() == id)
        return m_tray;
    return nullptr;
}

std::shared_ptr<HeadlessTray> HeadlessApp::headless_tray() { return m_tray; }

Result<std::filesystem::path> HeadlessApp::app_data_dir() {
    if (m_options.data_dir_error)
        return core::fail(*m_options.data_dir_error);
    return m_options.data_dir;
}

Result<void> HeadlessApp::notify(const std::string& title, const std::string& body) {
    std::lock_guard lock(m_mutex);
    m_notifications.emplace_back(title, body);
    return {};
}

Result<void> HeadlessApp::open_url(const std::string& url) {
    std::lock_guard lock(m_mutex);
    m_opened.push_back(url);
    return {};
}

// Every request is counted, even after exit. Once an exit code is set, later requests do nothing
// more. The handler runs without the lock, and if ev.prevented is set afterwards no exit code is
// recorded. notify_all also wakes ui_main, which rechecks its condition and sleeps again.
void HeadlessApp::request_exit(int code) {
    post_to_ui([this, code] {
        RunEvent ev{RunEvent::Kind::ExitRequested, code};
        {
            std::lock_guard lock(m_mutex);
            ++m_exit_requests;
            if (m_exit_code)
                return;
        }
        if (m_handlers.run_event)
            m_handlers.run_event(*this, ev);
        if (ev.prevented)
            return;
        {
            std::lock_guard lock(m_mutex);
            m_exit_code = code;
        }
        m_cv.notify_all();
    });
}

// The flag is set before the exit request and stays set even if that exit is prevented.
void HeadlessApp::request_restart() {
    {
        std::lock_guard lock(m_mutex);
        m_restart = true;
    }
    request_exit(0);
}

std::optional<Menu> HeadlessApp::app_menu() const {
    std::lock_guard lock(m_mutex);
    return m_app_menu;
}
std::vector<EmittedEvent> HeadlessApp::emitted() const {
    std::lock_guard lock(m_mutex);
    return m_emitted;
}
std::vector<std::pair<std::string, std::string>> HeadlessApp::notifications() const {
    std::lock_guard lock(m_mutex);
    return m_notifications;
}
std::vector<std::string> HeadlessApp::opened_urls() const {
    std::lock_guard lock(m_mutex);
    return m_opened;
}
int HeadlessApp::exit_requests() const {
    std::lock_guard lock(m_mutex);
    return m_exit_requests;
}
bool HeadlessApp::restart_requested() const {
    std::lock_guard lock(m_mutex);
    return m_restart;
}
std::optional<int> HeadlessApp::exit_code() const {
    std::lock_guard lock(m_mutex);
    return m_exit_code;
}
// Waits in real time, not on the injected clock, and returns nullopt if no exit went through
// within the limit.
std::optional<int> HeadlessApp::wait_exit(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    m_cv.wait_for(lock, limit, [&] { return m_exit_code.has_value(); });
    return m_exit_code;
}

void HeadlessApp::click_menu(const std::string& id) {
    run_on_ui([&] {
        if (m_handlers.menu_event)
            m_handlers.menu_event(*this, MenuEvent{id});
    });
}

// request_exit only posts, so the exit is still queued when this returns; use wait_exit or
// drain_ui to observe it.
void HeadlessApp::choose_predefined(PredefinedItem item) {
    run_on_ui([&] {
        if (item == PredefinedItem::Quit)
            request_exit(0);
    });
}

void HeadlessApp::window_event(HeadlessWindow& window, const WindowEvent& event) {
    // The event is captured by copy and the window by reference; run_on_ui makes the calling
    // operation return only after the handler has run.
    auto deliver = [this, &window, event] {
        if (m_handlers.window_event)
            m_handlers.window_event(*this, window, event);
    };
    run_on_ui(deliver);
}

}  // namespace shell::headless
