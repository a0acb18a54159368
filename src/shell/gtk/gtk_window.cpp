/*
 * Hosts one application window: a GTK toplevel holding a vertical box, with an optional menu bar
 * at the top and a WebKit view below, all set up from a WindowSpec. build creates the window and
 * connects its signals, and load_page adds the view later together with the bridge and init
 * scripts. The signal handlers report focus, close requests and destruction to GtkApp as window
 * events. The public operations go through on_ui, which runs them by way of GtkApp::run_on_ui and
 * turns an already destroyed window into an error. Sizes and positions reported back are
 * multiplied by the widget's scale factor.
 */
#include "shell/gtk/gtk_window.h"

#include <algorithm>
#include <optional>

#include "core/log.h"
#include "shell/gtk/bridge_script.h"
#include "shell/gtk/gtk_app.h"
#include "shell/gtk/gtk_menu.h"
#include "shell/plugins.h"

namespace shell::gtk {
namespace {

using core::Result;

auto logger() { return core::log::get("shell::gtk::window"); }

// No window manager honours a larger size, and GDK wants a number for "no maximum".
constexpr int kNoMaximum = 32767;

// Injected into the top frame only, at document start, so the script is in place before the page's
// own scripts run.
WebKitUserScript* user_script(const std::string& source) {
    return webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
}

// GDK gives geometry in logical units, and each value is multiplied by the monitor's scale. For
// example, a 1920×1080 area at scale 2 is reported as 3840×2160. A missing model becomes an empty
// name.
Monitor monitor_of(GdkMonitor* m) {
    GdkRectangle g, work;
    gdk_monitor_get_geometry(m, &g);
    gdk_monitor_get_workarea(m, &work);
    double s = gdk_monitor_get_scale_factor(m);
    const char* model = gdk_monitor_get_model(m);
    return Monitor{model ? model : "",
                   {g.x * s, g.y * s},
                   {g.width * s, g.height * s},
                   {work.x * s, work.y * s},
                   {work.width * s, work.height * s},
                   s};
}

}  // namespace

// Falls back to the first monitor when the display names no primary one. Returns nullopt when
// there is no display or no monitor at all.
std::optional<Monitor> primary_monitor_of(GdkDisplay* display) {
    if (!display)
        return std::nullopt;
    GdkMonitor* m = gdk_display_get_primary_monitor(display);
    if (!m && gdk_display_get_n_monitors(display) > 0)
        m = gdk_display_get_monitor(display, 0);
    if (!m)
        return std::nullopt;
    return monitor_of(m);
}

// Maximizability is kept apart from the spec because set_maximizable can change it later, and
// apply_functions reads this copy.
GtkShellWindow::GtkShellWindow(GtkApp& app, WindowSpec spec)
    : m_app(app), m_spec(std::move(spec)), m_maximizable(m_spec.maximizable) {}

GtkShellWindow::~GtkShellWindow() = default;

// The result is read right after run_on_ui returns, so the lambda must have finished by then. When
// it never ran, `out` is still empty and that is reported as the application having ended. When
// the window is already destroyed, `fn` is not called at all.
template <class T, class F>
Result<T> GtkShellWindow::on_ui(F&& fn) {
    std::optional<Result<T>> out;
    m_app.run_on_ui([&] {
        if (!m_window)
            out = core::fail("the window is gone");
        else
            out = fn();
    });
    if (!out)
        return core::fail("the application has ended");
    return std::move(*out);
}

void GtkShellWindow::build() {
    GtkWindow* win = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    m_window = GTK_WIDGET(win);
    gtk_window_set_title(win, m_spec.title.c_str());
    // The spec's size is clamped to its own limits before it becomes the default size.
    Size size = clamp_to_limits(m_spec, m_spec.size);
    gtk_window_set_default_size(win, int(size.width), int(size.height));
    // Both hints are always passed together, so a missing minimum becomes 1 and a missing maximum
    // becomes kNoMaximum.
    if (m_spec.min_size || m_spec.max_width || m_spec.max_height) {
        GdkGeometry g{};
        g.min_width = m_spec.min_size ? int(m_spec.min_size->width) : 1;
        g.min_height = m_spec.min_size ? int(m_spec.min_size->height) : 1;
        g.max_width = m_spec.max_width ? int(*m_spec.max_width) : kNoMaximum;
        g.max_height = m_spec.max_height ? int(*m_spec.max_height) : kNoMaximum;
        gtk_window_set_geometry_hints(win, nullptr, &g, GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    }
    gtk_window_set_resizable(win, m_spec.resizable);
    // An explicit position takes precedence over centering.
    if (m_spec.center && !m_spec.position)
        gtk_window_set_position(win, GTK_WIN_POS_CENTER);
    if (m_spec.position)
        gtk_window_move(win, int(m_spec.position->x), int(m_spec.position->y));
    gtk_window_set_decorated(win, m_spec.decorations);
    gtk_window_set_deletable(win, m_spec.closable);
    gtk_window_set_keep_above(win, m_spec.always_on_top);
    if (m_spec.visible_on_all_workspaces)
        gtk_window_stick(win);
    gtk_window_set_skip_taskbar_hint(win, m_spec.skip_taskbar);
    gtk_window_set_skip_pager_hint(win, m_spec.skip_taskbar);
    gtk_window_set_accept_focus(win, m_spec.focusable);
    // A window that cannot take focus is not given focus when it is mapped either.
    gtk_window_set_focus_on_map(win, m_spec.focus && m_spec.focusable);
    // With an RGBA visual the window's pixels can carry alpha. When the screen offers none, the
    // default visual stays, but the window is still marked app-paintable.
    if (m_spec.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(m_window);
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen))
            gtk_widget_set_visual(m_window, rgba);
        gtk_widget_set_app_paintable(m_window, TRUE);
    }
    // `shadow` needs nothing here: GTK draws no shadow for an undecorated window on X11, and the window
    // manager draws the decorated ones'.

    m_box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(m_window), m_box);
    // A window the user cannot resize takes its size from its content's request.
    if (!m_spec.resizable)
        gtk_widget_set_size_request(m_box, int(size.width), int(size.height));

    // Each handler receives this raw pointer. Most of them take shared_from_this, so the object
    // must already be owned by a shared_ptr before the window can emit these signals.
    g_signal_connect(m_window, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(m_window, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(m_window, "focus-in-event", G_CALLBACK(on_focus_in), this);
    g_signal_connect(m_window, "focus-out-event", G_CALLBACK(on_focus_out), this);
    g_signal_connect(m_window, "window-state-event", G_CALLBACK(on_window_state), this);
    g_signal_connect(m_window, "realize", G_CALLBACK(on_realize), this);

    // The menu bar is packed at the start of the box; load_page later packs the view at the end,
    // below it.
    install_menu_bar();
    gtk_widget_show_all(m_box);
    // Only the window is left hidden when not visible; its contents were shown above, so showing
    // the window later displays them.
    if (m_spec.visible)
        gtk_widget_show(m_window);
}

// Only decorated windows get the application menu, and only when the app has one. Calling it again
// destroys the old bar and builds a new one.
void GtkShellWindow::install_menu_bar() {
    if (!m_window || !m_spec.decorations || !m_app.app_menu())
        return;
    if (m_menu_bar)
        gtk_widget_destroy(m_menu_bar);
    m_menu_bar = gtk_menu_bar_new();
    // The callback holds only a weak pointer, so choosing an item after this object is gone, or
    // after its window is destroyed, does nothing.
    std::weak_ptr<GtkShellWindow> weak = weak_from_this();
    GtkApp* app = &m_app;
    fill_menu(GTK_MENU_SHELL(m_menu_bar), m_app.app_menu()->items, [weak, app](const MenuItem& item) {
        auto self = weak.lock();
        if (!self || !self->m_window)
            return;
        auto edit = [&](const char* command) {
            if (self->m_view)
                webkit_web_view_execute_editing_command(self->m_view, command);
        };
        // Editing items act on the page through the view, and do nothing before load_page has
        // created one. Items with no predefined role go to the app as menu events carrying their
        // id.
        switch (item.predefined) {
        case PredefinedItem::None:
            app->deliver_menu_event(item.id);
            break;
        case PredefinedItem::CloseWindow:
            gtk_window_close(GTK_WINDOW(self->m_window));
            break;
        case PredefinedItem::Quit:
            app->request_exit(0);
            break;
        case PredefinedItem::Undo:
            edit(WEBKIT_EDITING_COMMAND_UNDO);
            break;
        case PredefinedItem::Redo:
            edit(WEBKIT_EDITING_COMMAND_REDO);
            break;
        case PredefinedItem::Cut:
            edit(WEBKIT_EDITING_COMMAND_CUT);
            break;
        case PredefinedItem::Copy:
            edit(WEBKIT_EDITING_COMMAND_COPY);
            break;
        case PredefinedItem::Paste:
            edit(WEBKIT_EDITING_COMMAND_PASTE);
            break;
        case PredefinedItem::SelectAll:
            edit(WEBKIT_EDITING_COMMAND_SELECT_ALL);
            break;
        case PredefinedItem::Minimize:
            gtk_window_iconify(GTK_WINDOW(self->m_window));
            break;
        // The dialog shows the product name and version from the app's configuration and is
        // attached to this window.
        case PredefinedItem::About:
            gtk_show_about_dialog(GTK_WINDOW(self->m_window), "program-name", app->config().product_name.c_str(),
                                  "version", app->config().version.c_str(), nullptr);
            break;
        }
    });
    gtk_box_pack_start(GTK_BOX(m_box), m_menu_bar, FALSE, FALSE, 0);
    gtk_widget_show_all(m_menu_bar);
}

// Does nothing before build or once a view exists, so each window gets at most one view.
void GtkShellWindow::load_page() {
    if (!m_window || m_view)
        return;
    // The web view, and with it the web view's storage, comes to life only now (after the setup hook).
    WebKitWebContext* context = m_app.web_context();
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-received::trellion", G_CALLBACK(on_script_message), this);
    webkit_user_content_manager_register_script_message_handler(content, kBridgeHandler);
    // The bridge script, built for this window's label, is added before the spec's init script.
    WebKitUserScript* bridge = user_script(bridge_script(m_spec.label));
    webkit_user_content_manager_add_script(content, bridge);
    webkit_user_script_unref(bridge);
    if (!m_spec.init_script.empty()) {
        WebKitUserScript* init = user_script(m_spec.init_script);
        webkit_user_content_manager_add_script(content, init);
        webkit_user_script_unref(init);
    }
    // The view is marked as controlled by automation exactly when the shared context allows
    // automation.
    m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                          "user-content-manager", content, "is-controlled-by-automation",
                                          webkit_web_context_is_automation_allowed(context), nullptr));
    // The view holds its own reference to the content manager, so this one is dropped.
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(m_view);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    // The interface is a few flat layers: painting it without compositing costs a fraction of the
    // accelerated path, which on machines without a GPU runs through a software GL at every frame.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    if (m_spec.transparent) {
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(m_view, &clear);
    }
    gtk_box_pack_end(GTK_BOX(m_box), GTK_WIDGET(m_view), TRUE, TRUE, 0);
    // Every navigation, and every request for a new window, passes through on_decide_policy.
    g_signal_connect(m_view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(m_view, "close", G_CALLBACK(on_view_close), this);
    gtk_widget_show(GTK_WIDGET(m_view));
    webkit_web_view_load_uri(m_view, app_url(m_spec.url).c_str());
}

// The script runs without waiting and its result is ignored. Without a view nothing happens.
void GtkShellWindow::run_script(const std::string& script) {
    if (m_view)
        webkit_web_view_evaluate_javascript(m_view, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
}

// Needs the GdkWindow, so it acts only after realize (which calls it) or when set_maximizable
// calls it again. For example, not maximizable and not closable gives ALL|MAXIMIZE|CLOSE, which
// allows everything except maximize and close.
void GtkShellWindow::apply_functions() {
    GdkWindow* gdk = m_window ? gtk_widget_get_window(m_window) : nullptr;
    if (!gdk)
        return;
    // With GDK_FUNC_ALL set, the other bits name the functions taken away.
    int off = 0;
    if (!m_maximizable)
        off |= GDK_FUNC_MAXIMIZE;
    if (!m_spec.minimizable)
        off |= GDK_FUNC_MINIMIZE;
    if (!m_spec.closable)
        off |= GDK_FUNC_CLOSE;
    if (!m_spec.resizable)
        off |= GDK_FUNC_RESIZE;
    gdk_window_set_functions(gdk, GdkWMFunction(GDK_FUNC_ALL | off));
}

// ---- signals

gboolean GtkShellWindow::on_delete(GtkWidget*, GdkEvent*, gpointer p) {
    // CloseRequested is delivered first. If a handler destroyed the window, m_window is now null
    // and TRUE keeps GTK from destroying it again. Returning FALSE lets GTK destroy the window,
    // which leads to on_destroy.
    auto* self = static_cast<GtkShellWindow*>(p);
    // Keeps this object alive even if an event handler drops the app's reference to it.
    auto keep = self->shared_from_this();
    self->m_app.deliver_window_event(*self, {WindowEvent::Kind::CloseRequested, false});
    if (!self->m_window)
        return TRUE;
    // The main window hides while another full window stays open and a tray host shows the icon that
    // brings it back; without one, hiding would leave the program running with no way back to it.
    if (self->m_app.is_main_window(self->label()) && self->m_app.other_full_window_open(self->label()) &&
        self->m_app.tray_connected()) {
        gtk_widget_hide(self->m_window);
        return TRUE;
    }
    return FALSE;
}

void GtkShellWindow::on_destroy(GtkWidget*, gpointer p) {
    auto* self = static_cast<GtkShellWindow*>(p);
    auto keep = self->shared_from_this();
    // The widget pointers are cleared first, so on_ui and the other operations see a gone window.
    // Then Destroyed is reported and the app forgets the label.
    self->m_window = nullptr;
    self->m_box = nullptr;
    self->m_menu_bar = nullptr;
    self->m_view = nullptr;
    self->m_app.deliver_window_event(*self, {WindowEvent::Kind::Destroyed, false});
    self->m_app.window_gone(self->label());
}

gboolean GtkShellWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer p) {
    auto* self = static_cast<GtkShellWindow*>(p);
    auto keep = self->shared_from_this();
    // Gaining focus clears the urgency hint that request_user_attention sets.
    gtk_window_set_urgency_hint(GTK_WINDOW(self->m_window), FALSE);
    self->m_app.deliver_window_event(*self, {WindowEvent::Kind::Focused, true});
    return FALSE;
}

gboolean GtkShellWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer p) {
    auto* self = static_cast<GtkShellWindow*>(p);
    auto keep = self->shared_from_this();
    self->m_app.deliver_window_event(*self, {WindowEvent::Kind::Focused, false});
    return FALSE;
}

gboolean GtkShellWindow::on_window_state(GtkWidget*, GdkEventWindowState* e, gpointer p) {
    // is_minimized reads this flag, which is updated from every window-state change.
    static_cast<GtkShellWindow*>(p)->m_minimized = (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    return FALSE;
}

void GtkShellWindow::on_realize(GtkWidget*, gpointer p) { static_cast<GtkShellWindow*>(p)->apply_functions(); }

gboolean GtkShellWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer p) {
    auto* self = static_cast<GtkShellWindow*>(p);
    // Responses are always allowed; only navigation and new-window requests are checked below.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string uri = raw ? raw : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        // Our own pages, and the empty page (it has no origin of its own to call from).
        if (is_app_origin(uri) || uri == "about:blank")
            return FALSE;
        logger()->warn("refused navigation of window {} to {}", self->label(), uri);
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // A new window: never opened here; an allowed address asked for by the user goes to the system.
    webkit_policy_decision_ignore(decision);
    const AppConfig& config = self->m_app.config();
    if (webkit_navigation_action_is_user_gesture(action) &&
        capability_allows(config, self->label(), "plugin:shell|open") && open_allowed(config.open_pattern, uri))
        (void)self->m_app.open_url(uri);
    return TRUE;
}

// A page's own close request destroys the window directly. This skips delete-event, so no
// CloseRequested is delivered and the window is not hidden.
void GtkShellWindow::on_view_close(WebKitWebView*, gpointer p) {
    auto* self = static_cast<GtkShellWindow*>(p);
    if (self->m_window)
        gtk_widget_destroy(self->m_window);
}

void GtkShellWindow::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer p) {
    auto* self = static_cast<GtkShellWindow*>(p);
    if (!self->m_view)
        return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    // The message is passed on as JSON text; if it cannot be serialised, the text is empty.
    char* json = jsc_value_to_json(value, 0);
    std::string text = json ? json : "";
    g_free(json);
    auto keep = self->shared_from_this();
    self->m_app.on_bridge_message(*self, text);
}

// ---- operations

Result<void> GtkShellWindow::show() {
    return on_ui<void>([&]() -> Result<void> {
        gtk_widget_show(m_window);
        return {};
    });
}

Result<void> GtkShellWindow::hide() {
    return on_ui<void>([&]() -> Result<void> {
        gtk_widget_hide(m_window);
        return {};
    });
}

Result<void> GtkShellWindow::set_focus() {
    return on_ui<void>([&]() -> Result<void> {
        // The window is presented first, then keyboard focus moves into the view when one exists.
        gtk_window_present_with_time(GTK_WINDOW(m_window), GDK_CURRENT_TIME);
        if (m_view)
            gtk_widget_grab_focus(GTK_WIDGET(m_view));
        return {};
    });
}

Result<void> GtkShellWindow::unminimize() {
    return on_ui<void>([&]() -> Result<void> {
        gtk_window_deiconify(GTK_WINDOW(m_window));
        return {};
    });
}

Result<void> GtkShellWindow::close() {
    return on_ui<void>([&]() -> Result<void> {
        // Goes through delete-event, so on_delete may hide the main window instead of letting it
        // close.
        gtk_window_close(GTK_WINDOW(m_window));
        return {};
    });
}

Result<void> GtkShellWindow::destroy() {
    return on_ui<void>([&]() -> Result<void> {
        // Unlike close, this skips delete-event and CloseRequested and goes straight to
        // on_destroy.
        gtk_widget_destroy(m_window);
        return {};
    });
}

Result<bool> GtkShellWindow::is_visible() {
    return on_ui<bool>([&]() -> Result<bool> { return bool(gtk_widget_get_visible(m_window)); });
}

Result<bool> GtkShellWindow::is_minimized() {
    return on_ui<bool>([&]() -> Result<bool> { return m_minimized; });
}

Result<bool> GtkShellWindow::is_focused() {
    return on_ui<bool>([&]() -> Result<bool> { return bool(gtk_window_is_active(GTK_WINDOW(m_window))); });
}

Result<void> GtkShellWindow::set_size(Size logical) {
    // Clamped on the calling thread before the hop to the UI thread.
    logical = clamp_to_limits(m_spec, logical);
    return on_ui<void>([&]() -> Result<void> {
        int w = int(logical.width), h = int(logical.height);
        // A window that cannot be resized takes its size from the box's request, so the request
        // must change along with the resize.
        if (!m_spec.resizable)
            gtk_widget_set_size_request(m_box, w, h);
        gtk_window_resize(GTK_WINDOW(m_window), w, h);
        return {};
    });
}

Result<void> GtkShellWindow::set_position(Position logical) {
    return on_ui<void>([&]() -> Result<void> {
        gtk_window_move(GTK_WINDOW(m_window), int(logical.x), int(logical.y));
        return {};
    });
}

Result<Size> GtkShellWindow::inner_size() {
    return on_ui<Size>([&]() -> Result<Size> {
        double s = gtk_widget_get_scale_factor(m_window);
        // Before the box is realized its allocation has no meaning, so the default size is used
        // instead. For example, 800×600 at scale 2 is reported as 1600×1200.
        if (!gtk_widget_get_realized(m_box)) {
            int w = 0, h = 0;
            gtk_window_get_default_size(GTK_WINDOW(m_window), &w, &h);
            return Size{w * s, h * s};
        }
        GtkAllocation a;
        gtk_widget_get_allocation(m_box, &a);
        return Size{a.width * s, a.height * s};
    });
}

Result<Size> GtkShellWindow::outer_size() {
    return on_ui<Size>([&]() -> Result<Size> {
        double s = gtk_widget_get_scale_factor(m_window);
        GdkWindow* gdk = gtk_widget_get_window(m_window);
        // Frame extents include the decorations. Before a GdkWindow exists, GTK's own size is
        // reported instead.
        if (!gdk) {
            int w = 0, h = 0;
            gtk_window_get_size(GTK_WINDOW(m_window), &w, &h);
            return Size{w * s, h * s};
        }
        GdkRectangle r;
        gdk_window_get_frame_extents(gdk, &r);
        return Size{r.width * s, r.height * s};
    });
}

Result<Position> GtkShellWindow::outer_position() {
    return on_ui<Position>([&]() -> Result<Position> {
        double s = gtk_widget_get_scale_factor(m_window);
        GdkWindow* gdk = gtk_widget_get_window(m_window);
        // Frame extents place the outer corner of the decorations. Before a GdkWindow exists,
        // GTK's stored position is used.
        if (!gdk) {
            int x = 0, y = 0;
            gtk_window_get_position(GTK_WINDOW(m_window), &x, &y);
            return Position{x * s, y * s};
        }
        GdkRectangle r;
        gdk_window_get_frame_extents(gdk, &r);
        return Position{r.x * s, r.y * s};
    });
}

Result<double> GtkShellWindow::scale_factor() {
    return on_ui<double>([&]() -> Result<double> { return double(gtk_widget_get_scale_factor(m_window)); });
}

Result<std::optional<Monitor>> GtkShellWindow::current_monitor() {
    return on_ui<std::optional<Monitor>>([&]() -> Result<std::optional<Monitor>> {
        GdkDisplay* display = gtk_widget_get_display(m_window);
        GdkWindow* gdk = gtk_widget_get_window(m_window);
        // The monitor showing the window is used when one is known; otherwise the primary monitor,
        // or the display's first monitor.
        if (gdk)
            if (GdkMonitor* m = gdk_display_get_monitor_at_window(display, gdk))
                return std::optional<Monitor>(monitor_of(m));
        return primary_monitor_of(display);
    });
}

Result<void> GtkShellWindow::set_maximizable(bool maximizable) {
    return on_ui<void>([&]() -> Result<void> {
        // The change takes effect at once if the window is realized; otherwise on_realize applies
        // it.
        m_maximizable = maximizable;
        apply_functions();
        return {};
    });
}

Result<void> GtkShellWindow::set_icon(std::span<const std::uint8_t> png) {
    return on_ui<void>([&]() -> Result<void> {
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
        GError* error = nullptr;
        // Succeeds only when the loader exists and both writing and closing succeed; a failure
        // keeps the loader's message when it gave one.
        bool ok = loader && gdk_pixbuf_loader_write(loader, png.data(), png.size(), &error) &&
                  gdk_pixbuf_loader_close(loader, &error);
        std::string text = error ? error->message : "the icon is not a PNG image";
        g_clear_error(&error);
        if (ok)
            gtk_window_set_icon(GTK_WINDOW(m_window), gdk_pixbuf_loader_get_pixbuf(loader));
        if (loader)
            g_object_unref(loader);
        if (!ok)
            return core::fail(text);
        return {};
    });
}

Result<void> GtkShellWindow::request_user_attention() {
    return on_ui<void>([&]() -> Result<void> {
        // The hint stays set until the window next gains focus.
        gtk_window_set_urgency_hint(GTK_WINDOW(m_window), TRUE);
        return {};
    });
}

Result<void> GtkShellWindow::emit(std::string_view event, const core::json::Ordered& payload) {
    // The script is built on the calling thread; only running it happens on the UI thread.
    std::string script = event_script(event, payload);
    return on_ui<void>([&]() -> Result<void> {
        run_script(script);
        return {};
    });
}

}  // namespace shell::gtk
