/*
 * Runs the program on GTK and WebKitGTK. It owns the windows, the tray, the web context and the
 * main loop, and it moves work from other threads onto the UI thread. Pages are served from the
 * embedded assets through the app scheme. Their bridge messages reach on_bridge_message, which
 * checks the page's origin, handles emits itself, and hands invokes to plug-ins or the invoke
 * handler; answers travel back to the page on the UI thread. run builds the windows and tray, runs
 * the setup hook, loads the pages, and loops until exit_requested_on_ui lets an exit through; it
 * then shuts the runtime down while still pumping the loop.
 */
#include "shell/gtk/gtk_app.h"

#include <glib-unix.h>
#include <libnotify/notify.h>

#include <csignal>
#include <fstream>
#include <future>

#include "core/log.h"
#include "shell/backend.h"
#include "shell/gtk/assets.h"
#include "shell/gtk/bridge_script.h"
#include "shell/gtk/gtk_tray.h"
#include "shell/gtk/gtk_window.h"
#include "shell/plugins.h"

namespace shell::gtk {
namespace {

using core::Result;
using Json = core::json::Ordered;

auto logger() { return core::log::get("shell::gtk::app"); }

// Wraps a std::function so it can travel through a GLib gpointer.
struct UiJob {
    std::function<void()> fn;
};

// G_SOURCE_REMOVE makes each job run once; the destroy notify given in post_to_ui then deletes the
// UiJob.
gboolean run_ui_job(gpointer p) {
    static_cast<UiJob*>(p)->fn();
    return G_SOURCE_REMOVE;
}

// Answers every request on the app scheme. A URI off the program's origin, or one with no matching
// asset, gets a 404 with a plain-text body.
void serve_app_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* app = static_cast<GtkApp*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    std::optional<AssetBody> body;
    if (uri && is_app_origin(uri))
        body = load_asset(webkit_uri_scheme_request_get_path(request));
    int status = body ? 200 : 404;
    if (!body)
        body = AssetBody{"text/plain; charset=utf-8", "Not found"};
    // The body is moved to the heap and handed to the GBytes, whose free function deletes it once
    // the last reference to the bytes is gone.
    auto* owned = new std::string(std::move(body->bytes));
    GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, guint(status), status == 200 ? "OK" : "Not Found");
    webkit_uri_scheme_response_set_content_type(response, body->mime.c_str());
    // The header list replaces the response's headers, the content type's included.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", body->mime.c_str());
    // The configured Content-Security-Policy goes on every served file, the 404 body included.
    soup_message_headers_append(headers, "Content-Security-Policy", app->config().csp.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    // These unrefs release only this function's own references.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// The tray host loads the icon by file name, so it is written out once per run.
std::filesystem::path write_tray_icon(const AppConfig& config) {
    // Folder creation errors are swallowed through ec; the path is returned either way.
    std::filesystem::path dir = std::filesystem::path(g_get_user_cache_dir()) / config.identifier / "icons";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::filesystem::path file = dir / "trellion-tray.png";
    // The icon is written under a temporary name and then renamed over the real one, so the file
    // never holds a partial write. With no icon bytes configured, nothing is written, but the path
    // is still returned.
    if (config.tray && !config.tray->icon_png.empty()) {
        std::filesystem::path tmp = dir / "trellion-tray.png.tmp";
        {
            std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(config.tray->icon_png.data()),
                      std::streamsize(config.tray->icon_png.size()));
        }
        std::filesystem::rename(tmp, file, ec);
    }
    return file;
}

}  // namespace

// The constructing thread is recorded as the UI thread that on_ui_thread compares against.
GtkApp::GtkApp(core::Clock& clock, core::Runtime& runtime, AppConfig config, GtkOptions options)
    : App(clock, runtime), m_options(options), m_ui_thread(std::this_thread::get_id()) {
    m_config = std::move(config);
}

GtkApp::~GtkApp() {
    m_tray.reset();
    if (m_context)
        g_object_unref(m_context);
}

// Created on the first call and cached. When an app data folder is known, storage goes to its
// "webview" subfolder and the cache to the user cache folder under the identifier; otherwise the
// context keeps WebKit's own default storage.
WebKitWebContext* GtkApp::web_context() {
    if (m_context)
        return m_context;
    WebKitWebsiteDataManager* data = nullptr;
    if (auto dir = default_app_data_dir(m_config.identifier)) {
        std::string base = (*dir / "webview").string();
        std::string cache = (std::filesystem::path(g_get_user_cache_dir()) / m_config.identifier / "webview").string();
        data = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                               cache.c_str(), nullptr);
    }
    m_context = data ? webkit_web_context_new_with_website_data_manager(data) : webkit_web_context_new();
    if (data)
        g_object_unref(data);
    // One local document per window: no page or resource caches worth keeping.
    webkit_web_context_set_cache_model(m_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // The app is the scheme's user data, so it has to outlive the context; the destructor unrefs
    // the context.
    webkit_web_context_register_uri_scheme(m_context, std::string(kAppScheme).c_str(), serve_app_request, this,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_context);
    // The scheme is registered with the security manager as secure and CORS-enabled.
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAppScheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kAppScheme).c_str());
    if (m_options.automation)
        install_automation();
    return m_context;
}

void GtkApp::install_automation() {
    webkit_web_context_set_automation_allowed(m_context, TRUE);
    g_signal_connect(m_context, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer p) {
                         auto* app = static_cast<GtkApp*>(p);
                         WebKitApplicationInfo* info = webkit_application_info_new();
                         webkit_application_info_set_name(info, app->config().product_name.c_str());
                         webkit_automation_session_set_application_info(session, info);
                         webkit_application_info_unref(info);
                         // The driver gets the main window's view; the program opens no others for it.
                         g_signal_connect(session, "create-web-view",
                                          G_CALLBACK(+[](WebKitAutomationSession*, gpointer q) -> WebKitWebView* {
                                              auto* a = static_cast<GtkApp*>(q);
                                              // With no configured windows, the driver gets no
                                              // view.
                                              if (a->m_config.windows.empty())
                                                  return nullptr;
                                              // The cast holds because m_windows stores only
                                              // GtkShellWindow objects.
                                              auto w = std::static_pointer_cast<GtkShellWindow>(
                                                  a->window(a->m_config.windows.front().label));
                                              return w ? w->web_view() : nullptr;
                                          }),
                                          app);
                     }),
                     this);
}

int GtkApp::run(Handlers handlers) {
    m_handlers = std::move(handlers);
    logger()->info("{} {} starting", m_config.product_name, m_config.version);
    // A window that fails to build is logged, and startup goes on.
    for (const WindowSpec& spec : m_config.windows)
        if (auto made = create_window(spec); !made)
            logger()->error("could not create window {}: {}", spec.label, made.error());
    if (m_config.tray)
        m_tray = std::make_shared<GtkTray>(*this, m_config.tray->id, write_tray_icon(m_config), m_config.tray->tooltip);
    // The session ending or a plain `kill` asks to exit like every other way of quitting.
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        g_unix_signal_add(sig, +[](gpointer p) -> gboolean {
            static_cast<GtkApp*>(p)->request_exit(0);
            return G_SOURCE_CONTINUE;
        }, this);
    if (m_handlers.setup)
        if (auto setup = m_handlers.setup(*this); !setup)
            fatal("Failed to setup app: " + setup.error());
    // Pages load only now: no command can run before the setup hook has registered every state, and
    // the web view's storage cannot create the data folder before the hook has adopted an older one.
    m_setup_done = true;
    for (const WindowPtr& w : windows())
        std::static_pointer_cast<GtkShellWindow>(w)->load_page();

    gtk_main();

    // Background work may still reach for the UI while it ends: keep serving it until it has.
    m_handlers = {};
    std::atomic<bool> ended{false};
    // The runtime shuts down on a helper thread while this thread blocks in loop iterations, so
    // background work that calls run_on_ui is still served. The wakeup ends the final blocking
    // iteration once ended is set.
    std::thread closer([&] {
        runtime().shutdown();
        ended = true;
        g_main_context_wakeup(nullptr);
    });
    while (!ended)
        g_main_context_iteration(nullptr, TRUE);
    closer.join();
    {
        // From here on, run_on_ui called from another thread returns at once without running its
        // job.
        std::lock_guard lock(m_mutex);
        m_ui_gone = true;
    }
    // Windows are copied out under the lock and destroyed after it is released.
    std::vector<std::shared_ptr<GtkShellWindow>> left;
    {
        std::lock_guard lock(m_mutex);
        for (auto& [label, w] : m_windows)
            left.push_back(w);
    }
    for (auto& w : left)
        (void)w->destroy();
    // Runs any sources still pending, without blocking.
    while (g_main_context_pending(nullptr))
        g_main_context_iteration(nullptr, FALSE);
    return m_exit_code;
}

// ---- UI thread

void GtkApp::post_to_ui(std::function<void()> fn) {
    // May be called from any thread. The destroy notify deletes the job whether it ran or its
    // source was dropped unrun.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_ui_job, new UiJob{std::move(fn)},
                    [](gpointer p) { delete static_cast<UiJob*>(p); });
}

// On the UI thread fn runs inline. Elsewhere it is posted, and the caller blocks until the job has
// run or been discarded. Once the UI is gone, fn never runs, so callers must allow for outputs it
// would have set; create_window and primary_monitor both do.
void GtkApp::run_on_ui(std::function<void()> fn) {
    if (on_ui_thread()) {
        fn();
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        if (m_ui_gone)
            return;
    }
    // The promise is kept when the job is dropped, run or not, so no caller waits forever.
    auto done = std::make_shared<std::promise<void>>();
    // The promise is kept in Keep's destructor, which runs when the last shared_ptr goes. That is
    // either the job's copy reset after fn, or the captured copy freed with a job that never ran.
    struct Keep {
        explicit Keep(std::shared_ptr<std::promise<void>> p) : done(std::move(p)) {}
        Keep(const Keep&) = delete;
        ~Keep() { done->set_value(); }
        std::shared_ptr<std::promise<void>> done;
    };
    auto keep = std::make_shared<Keep>(done);
    auto future = done->get_future();
    post_to_ui([fn = std::move(fn), keep]() mutable {
        fn();
        keep.reset();
    });
    // The caller drops its own reference before waiting; if it held one, the destructor could
    // never run during the wait and the wait would never end.
    keep.reset();
    future.wait();
}

// ---- windows

bool GtkApp::is_main_window(std::string_view label) const {
    return !m_config.windows.empty() && m_config.windows.front().label == label;
}

WindowPtr GtkApp::window(std::string_view label) {
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(label);
    return it == m_windows.end() ? nullptr : it->second;
}

std::vector<WindowPtr> GtkApp::windows() {
    std::lock_guard lock(m_mutex);
    std::vector<WindowPtr> out;
    for (auto& [label, w] : m_windows)
        out.push_back(w);
    return out;
}

Result<WindowPtr> GtkApp::create_window(const WindowSpec& spec) {
    // Stays empty if run_on_ui skipped the job, which is reported as the application having ended.
    std::optional<Result<WindowPtr>> out;
    run_on_ui([&] {
        std::shared_ptr<GtkShellWindow> w;
        {
            // The label check and the insertion happen under one lock, so a duplicate label fails
            // and the map is consistent for readers on other threads.
            std::lock_guard lock(m_mutex);
            if (m_windows.contains(spec.label)) {
                out = core::fail("a window with label `" + spec.label + "` already exists");
                return;
            }
            w = std::make_shared<GtkShellWindow>(*this, spec);
            m_windows[spec.label] = w;
        }
        w->build();
        // Before setup has finished, run loads this page after the hook instead.
        if (m_setup_done)
            w->load_page();
        out = WindowPtr(w);
    });
    if (!out)
        return core::fail("the application has ended");
    return std::move(*out);
}

bool GtkApp::other_full_window_open(std::string_view label) {
    std::lock_guard lock(m_mutex);
    for (auto& [l, w] : m_windows)
        if (l != label && w->decorated())
            return true;
    return false;
}

bool GtkApp::tray_connected() const {
    return m_tray && m_tray->connected_to_host();
}

void GtkApp::window_gone(const std::string& label) {
    bool last;
    {
        std::lock_guard lock(m_mutex);
        m_windows.erase(label);
        last = m_windows.empty();
    }
    // The last window closing asks for exit code 0 through the normal path, so the run_event
    // handler can still hold it back.
    if (last && !m_exiting) {
        logger()->info("last window closed");
        request_exit(0);
    }
}

Result<std::optional<Monitor>> GtkApp::primary_monitor() {
    std::optional<Monitor> m;
    // Yields no monitor when the UI has already gone.
    run_on_ui([&] { m = primary_monitor_of(gdk_display_get_default()); });
    return m;
}

void GtkApp::deliver_window_event(GtkShellWindow& window, const WindowEvent& event) {
    if (m_handlers.window_event)
        m_handlers.window_event(*this, window, event);
}

void GtkApp::deliver_menu_event(const std::string& id) {
    if (m_handlers.menu_event)
        m_handlers.menu_event(*this, MenuEvent{id});
}

// ---- bridge

void GtkApp::on_bridge_message(GtkShellWindow& window, const std::string& json_text) {
    const char* page = webkit_web_view_get_uri(window.web_view());
    if (!page || !is_app_origin(page)) {
        logger()->warn("bridge: refused a call from {} in window {}", page ? page : "(no page)", window.label());
        return;
    }
    auto message = core::json::parse_ordered(json_text);
    // A message without an integer id or a string kind is dropped unanswered, since there is no id
    // to answer.
    if (!message || !message->is_object() || !message->contains("id") || !(*message)["id"].is_number_integer() ||
        !message->contains("kind") || !(*message)["kind"].is_string())
        return;
    long long id = (*message)["id"].get<long long>();
    std::string kind = (*message)["kind"].get<std::string>();
    // The answer may come after the window has closed; the weak pointer lets it be dropped then.
    std::weak_ptr<GtkShellWindow> weak = window.shared_from_this();
    // The responder may be called from any thread; the answer script always runs on the UI thread,
    // and a failure sends answer.error as the rejection value.
    Responder responder([this, weak, id](Answer answer) {
        post_to_ui([weak, id, answer = std::move(answer)] {
            auto w = weak.lock();
            if (w && w->alive())
                w->run_script(answer_script(id, answer.ok, answer.ok ? answer.value : Json(answer.error)));
        });
    });
    if (kind == "emit") {
        const Json& event = (*message)["event"];
        if (!event.is_string())
            return responder.reject("invalid args `event` for command emit");
        // Broadcast to every window, the sender included. A missing payload becomes null, and the
        // sender's call resolves with null.
        emit(event.get<std::string>(), message->contains("payload") ? (*message)["payload"] : Json(nullptr));
        return responder.resolve(nullptr);
    }
    if (kind != "invoke" || !message->contains("cmd") || !(*message)["cmd"].is_string())
        return responder.reject("invalid bridge message");
    Invoke invoke{(*message)["cmd"].get<std::string>(),
                  message->contains("args") ? (*message)["args"] : Json::object(), window.label(), responder};
    if (invoke.name.starts_with(kPluginPrefix))
        return handle_plugin_command(*this, std::move(invoke));
    // The name is copied because invoke is moved into the handler.
    std::string name = invoke.name;
    // No handler, or a handler that returns false, makes the call reject as an unknown command.
    if (!m_handlers.invoke || !m_handlers.invoke(*this, std::move(invoke)))
        responder.reject(command_not_found(name));
}

void GtkApp::emit(std::string_view event, const Json& payload) {
    // Per-window emit failures are ignored.
    for (const WindowPtr& w : windows())
        (void)w->emit(event, payload);
}

// ---- menus and tray

Result<Menu> GtkApp::default_menu() { return standard_menu(m_config.product_name); }

Result<void> GtkApp::set_app_menu(const Menu& menu) {
    // Every window's menu bar is rebuilt on the UI thread from the new menu.
    run_on_ui([&] {
        m_app_menu = menu;
        for (const WindowPtr& w : windows())
            std::static_pointer_cast<GtkShellWindow>(w)->install_menu_bar();
    });
    return {};
}

TrayPtr GtkApp::tray(std::string_view id) {
    // The program has at most one tray, matched by its id.
    if (m_tray && m_tray->id() == id)
        return m_tray;
    return nullptr;
}

// ---- paths and plug-ins

Result<std::filesystem::path> GtkApp::app_data_dir() { return default_app_data_dir(m_config.identifier); }

Result<void> GtkApp::notify(const std::string& title, const std::string& body) {
    std::lock_guard lock(m_notify_mutex);
    // notify_init is retried on each call until it succeeds; the mutex serializes those attempts.
    if (!m_notify_ready)
        m_notify_ready = notify_init(m_config.product_name.c_str());
    if (!m_notify_ready)
        return core::fail("desktop notifications are not available");
    NotifyNotification* n = notify_notification_new(title.c_str(), body.c_str(), nullptr);
    GError* error = nullptr;
    bool shown = notify_notification_show(n, &error);
    // The message is copied before the error is cleared.
    std::string text = error ? error->message : "the notification could not be shown";
    g_clear_error(&error);
    g_object_unref(n);
    if (!shown)
        return core::fail(text);
    return {};
}

Result<void> GtkApp::open_url(const std::string& url) {
    // A leading '-' is refused so that xdg-open cannot read the address as an option.
    if (url.empty() || url.front() == '-')
        return core::fail("not an address: " + url);
    // Started directly, never through a shell, so the address stays one argument.
    const char* argv[] = {"xdg-open", url.c_str(), nullptr};
    GError* error = nullptr;
    // Asynchronous and unwaited: success means only that xdg-open started.
    if (!g_spawn_async(nullptr, const_cast<char**>(argv), nullptr,
                       GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                       nullptr, nullptr, nullptr, &error)) {
        std::string text = error ? error->message : "xdg-open could not be started";
        g_clear_error(&error);
        return core::fail(text);
    }
    return {};
}

// ---- life

void GtkApp::request_exit(int code) {
    // Always posted, even from the UI thread, so the decision runs from the main loop and never
    // inside the caller's stack.
    post_to_ui([this, code] { exit_requested_on_ui(code); });
}

void GtkApp::request_restart() {
    // A restart runs the quit sequence first, like every other way out.
    m_restart = true;
    request_exit(0);
}

void GtkApp::exit_requested_on_ui(int code) {
    // Once an exit has gone through, later requests are ignored.
    if (m_exiting)
        return;
    RunEvent event{RunEvent::Kind::ExitRequested, code, m_restart};
    // The handler may call prevent_exit on the event.
    if (m_handlers.run_event)
        m_handlers.run_event(*this, event);
    // The loop keeps running and m_exiting stays false, so later requests are weighed again.
    if (event.prevented) {
        logger()->info("exit request held back (code {})", code);
        return;
    }
    logger()->info("exit request goes through (code {})", code);
    m_exiting = true;
    m_exit_code = code;
    // gtk_main returns in run, which then performs the shutdown sequence and returns m_exit_code.
    gtk_main_quit();
}

}  // namespace shell::gtk
