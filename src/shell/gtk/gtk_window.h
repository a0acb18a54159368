#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/window.h"

namespace shell::gtk {

class GtkApp;

// The display's primary monitor (or its first), in physical pixels.
std::optional<Monitor> primary_monitor_of(GdkDisplay* display);

// A top-level GTK window with a menu bar slot and a web view. The widgets belong to the UI thread;
// every operation is carried out there, and fails once the window is gone.
class GtkShellWindow final : public Window, public std::enable_shared_from_this<GtkShellWindow> {
public:
    GtkShellWindow(GtkApp& app, WindowSpec spec);
    ~GtkShellWindow() override;

    // Builds the window and its menu bar (UI thread).
    void build();
    // Adds the web view and starts loading the window's page (UI thread); once only.
    void load_page();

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

    // --- UI thread only
    bool alive() const { return m_window != nullptr; }
    bool decorated() const { return m_spec.decorations; }
    WebKitWebView* web_view() const { return m_view; }
    void run_script(const std::string& script);
    // Puts the application menu in place (decorated windows only).
    void install_menu_bar();

private:
    template <class T, class F>
    core::Result<T> on_ui(F&& fn);
    void apply_functions();

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self);
    static void on_realize(GtkWidget*, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
    static void on_view_close(WebKitWebView*, gpointer self);
    static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self);

    GtkApp& m_app;
    WindowSpec m_spec;
    GtkWidget* m_window = nullptr;
    GtkWidget* m_box = nullptr;
    GtkWidget* m_menu_bar = nullptr;
    WebKitWebView* m_view = nullptr;
    bool m_minimized = false;
    bool m_maximizable = true;
};

}  // namespace shell::gtk
