#include "shell/gtk/gtk_tray.h"

#include "shell/gtk/gtk_app.h"
#include "shell/gtk/gtk_menu.h"

namespace shell::gtk {

// What the bus filter reaches: the filter runs on GDBus's own thread and may still run once after
// it has been removed, so it holds this and not the tray.
struct GtkTray::ClickRoute {
    std::mutex mutex;
    GtkTray* tray = nullptr;
};

namespace {

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";

// The indicator ignores a secondary activation unless its target is a visible row of the menu, and
// the menu has no row that toggles the window. So the host's middle click is taken from the bus
// itself, before the indicator answers it.
GDBusMessage* on_bus_message(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL ||
        g_strcmp0(g_dbus_message_get_interface(message), kItemInterface) != 0)
        return message;
    const char* member = g_dbus_message_get_member(message);
    if (g_strcmp0(member, "SecondaryActivate") != 0 && g_strcmp0(member, "XAyatanaSecondaryActivate") != 0)
        return message;
    auto& route = **static_cast<std::shared_ptr<GtkTray::ClickRoute>*>(data);
    std::lock_guard lock(route.mutex);
    if (route.tray)
        route.tray->clicked();
    return message;
}

}  // namespace

GtkTray::GtkTray(GtkApp& app, std::string id, const std::filesystem::path& icon_file,
                 const std::string& tooltip)
    : m_app(app), m_id(std::move(id)) {
    std::string indicator_id = app.config().identifier + "." + m_id;
    // The icon goes by its full file name: with an icon theme path instead, the indicator's fallback
    // for desktops without a tray host reads past the end of the theme's search path.
    m_indicator =
        app_indicator_new(indicator_id.c_str(), icon_file.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_title(m_indicator, tooltip.c_str());
    app_indicator_set_status(m_indicator, APP_INDICATOR_STATUS_ACTIVE);
    g_signal_connect(m_indicator, "connection-changed",
                     G_CALLBACK(+[](AppIndicator*, gboolean connected, gpointer p) {
                         static_cast<GtkTray*>(p)->m_connected = connected != FALSE;
                     }),
                     this);
    // The indicator shares the process's session bus connection.
    m_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (m_bus) {
        m_click_route = std::make_shared<ClickRoute>();
        m_click_route->tray = this;
        m_filter = g_dbus_connection_add_filter(
            m_bus, on_bus_message, new std::shared_ptr<ClickRoute>(m_click_route),
            [](gpointer data) { delete static_cast<std::shared_ptr<ClickRoute>*>(data); });
    }
    rebuild_menu_on_ui();
}

GtkTray::~GtkTray() {
    if (m_click_route) {
        std::lock_guard lock(m_click_route->mutex);
        m_click_route->tray = nullptr;
    }
    if (m_bus) {
        if (m_filter)
            g_dbus_connection_remove_filter(m_bus, m_filter);
        g_object_unref(m_bus);
    }
    if (m_indicator)
        g_object_unref(m_indicator);
}

void GtkTray::clicked() {
    IconHandler h;
    {
        std::lock_guard lock(m_mutex);
        h = m_icon_handler;
    }
    if (!h)
        return;
    GtkApp* app = &m_app;
    m_app.post_to_ui([app, h = std::move(h)] {
        h(*app, TrayIconEvent{TrayIconEvent::Kind::Click, TrayIconEvent::Button::Left,
                              TrayIconEvent::ButtonState::Up});
    });
}

void GtkTray::rebuild_menu_on_ui() {
    // One menu for the indicator's whole life: swapping menus leaves the indicator's pending work
    // pointing at the old one, so only the items change.
    if (!m_menu) {
        m_menu = gtk_menu_new();
        app_indicator_set_menu(m_indicator, GTK_MENU(m_menu));
    }
    GList* children = gtk_container_get_children(GTK_CONTAINER(m_menu));
    for (GList* c = children; c; c = c->next)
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
