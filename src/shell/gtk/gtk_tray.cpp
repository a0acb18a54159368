#include "shell/gtk/gtk_tray.h"

#include "shell/gtk/gtk_app.h"
#include "shell/gtk/gtk_menu.h"

namespace shell::gtk {
GtkTray::GtkTray(GtkApp& app, std::string id, const std::filesystem::path& icon_file, const std::string& tooltip)
    : m_app(app), m_id(std::move(id)) {
    std::string indicator_id = app.config().identifier + "." + m_id;
    // The icon goes by its full file name: with an icon theme path instead, the indicator's fallback
    // for desktops without a tray host reads past the end of the theme's search path.
    m_indicator = app_indicator_new(indicator_id.c_str(), icon_file.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_title(m_indicator, tooltip.c_str());
    app_indicator_set_status(m_indicator, APP_INDICATOR_STATUS_ACTIVE);
    rebuild_menu_on_ui();
}

GtkTray::~GtkTray() {
    if (m_indicator)
        g_object_unref(m_indicator);
}

void GtkTray::rebuild_menu_on_ui() {
    // One menu for the indicator's whole life: swapping menus leaves the indicator's pending work
    // pointing at the old one, so only the items change.
    if (!m_menu) {
        m_menu = gtk_menu_new();
        // The indicator needs a menu item to activate on its secondary click; it is never shown.
        m_click_item = gtk_menu_item_new_with_label("Show or hide");
        gtk_menu_shell_append(GTK_MENU_SHELL(m_menu), m_click_item);
        g_signal_connect(m_click_item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
                             auto* tray = static_cast<GtkTray*>(p);
                             IconHandler h;
                             {
                                 std::lock_guard lock(tray->m_mutex);
                                 h = tray->m_icon_handler;
                             }
                             if (h)
                                 h(tray->m_app, TrayIconEvent{TrayIconEvent::Kind::Click, TrayIconEvent::Button::Left,
                                                              TrayIconEvent::ButtonState::Up});
                         }),
                         this);
        app_indicator_set_menu(m_indicator, GTK_MENU(m_menu));
        app_indicator_set_secondary_activate_target(m_indicator, m_click_item);
    }
    GList* children = gtk_container_get_children(GTK_CONTAINER(m_menu));
    for (GList* c = children; c; c = c->next)
        if (GTK_WIDGET(c->data) != m_click_item)
            gtk_widget_destroy(GTK_WIDGET(c->data));
    g_list_free(children);
    GtkTray* self = this;
    GtkApp* app = &m_app;
    fill_menu(GTK_MENU_SHELL(m_menu), m_items.items, [self, app](const MenuItem& item) {
        if (item.predefined == PredefinedItem::Quit) {
            app->request_exit(0);
            return;
        }
        MenuHandler h;
        {
            std::lock_guard lock(self->m_mutex);
            h = self->m_menu_handler;
        }
        if (h)
            h(*app, item.id);
    });
}

core::Result<void> GtkTray::set_menu(const Menu& menu) {
    m_app.run_on_ui([&] {
        m_items = menu;
        rebuild_menu_on_ui();
    });
    return {};
}

core::Result<void> GtkTray::set_show_menu_on_left_click(bool) {
    // An indicator always opens its menu on a click; only the secondary activation is ours.
    return {};
}

core::Result<void> GtkTray::set_title(const std::optional<std::string>& title) {
    m_app.run_on_ui([&] {
        const char* text = title ? title->c_str() : "";
        // The guide keeps the panel from jumping as the running time ticks.
        app_indicator_set_label(m_indicator, text, title ? "00:00:00" : "");
    });
    return {};
}

core::Result<void> GtkTray::set_tooltip(const std::string& tooltip) {
    m_app.run_on_ui([&] { app_indicator_set_title(m_indicator, tooltip.c_str()); });
    return {};
}

void GtkTray::on_menu_event(MenuHandler handler) {
    std::lock_guard lock(m_mutex);
    m_menu_handler = std::move(handler);
}

void GtkTray::on_icon_event(IconHandler handler) {
    std::lock_guard lock(m_mutex);
    m_icon_handler = std::move(handler);
}

}  // namespace shell::gtk
