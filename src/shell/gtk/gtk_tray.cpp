#include "shell/gtk/gtk_tray.h"

#include "shell/gtk/gtk_app.h"
#include "shell/gtk/gtk_menu.h"

namespace shell::gtk {
namespace {

// The id of the hidden item that the indicator's secondary activation fires.
constexpr const char* kSecondaryItem = "\x01tray-icon-click";

}  // namespace

GtkTray::GtkTray(GtkApp& app, std::string id, const std::filesystem::path& icon_file, const std::string& tooltip)
    : m_app(app), m_id(std::move(id)) {
    std::string indicator_id = app.config().identifier + "." + m_id;
    m_indicator = app_indicator_new_with_path(indicator_id.c_str(), icon_file.stem().c_str(),
                                              APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                              icon_file.parent_path().c_str());
    app_indicator_set_title(m_indicator, tooltip.c_str());
    app_indicator_set_status(m_indicator, APP_INDICATOR_STATUS_ACTIVE);
    rebuild_menu_on_ui();
}

GtkTray::~GtkTray() {
    if (m_indicator)
        g_object_unref(m_indicator);
}

void GtkTray::rebuild_menu_on_ui() {
    GtkWidget* menu = gtk_menu_new();
    GtkTray* self = this;
    GtkApp* app = &m_app;
    std::vector<MenuItem> items = m_items.items;
    // The indicator needs a menu item to activate on its secondary click; it is never shown.
    MenuItem click = MenuItem::item(kSecondaryItem, "Show or hide");
    fill_menu(GTK_MENU_SHELL(menu), {click}, [](const MenuItem&) {});
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    GtkWidget* click_widget = GTK_WIDGET(children->data);
    g_list_free(children);
    gtk_widget_hide(click_widget);
    g_signal_connect(click_widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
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
                     self);
    fill_menu(GTK_MENU_SHELL(menu), items, [self, app](const MenuItem& item) {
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
    // The old target dies with the old menu: let go of it first.
    app_indicator_set_secondary_activate_target(m_indicator, nullptr);
    app_indicator_set_menu(m_indicator, GTK_MENU(menu));
    app_indicator_set_secondary_activate_target(m_indicator, click_widget);
    m_menu = menu;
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
