#pragma once
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>

#include "shell/tray.h"

namespace shell::gtk {

class GtkApp;

// The tray icon as an Ayatana AppIndicator. Without a tray host it stays invisible, and every
// operation still succeeds. AppIndicator reports no clicks on the icon: the host's secondary
// activation (middle click) stands for the left click.
class GtkTray final : public Tray {
public:
    GtkTray(GtkApp& app, std::string id, const std::filesystem::path& icon_file, const std::string& tooltip);
    ~GtkTray() override;

    const std::string& id() const override { return m_id; }
    core::Result<void> set_menu(const Menu& menu) override;
    core::Result<void> set_show_menu_on_left_click(bool show) override;
    core::Result<void> set_title(const std::optional<std::string>& title) override;
    core::Result<void> set_tooltip(const std::string& tooltip) override;
    void on_menu_event(MenuHandler handler) override;
    void on_icon_event(IconHandler handler) override;
    bool connected_to_host() const override { return m_connected; }

    struct ClickRoute;
    // A middle click on the icon: reported as the left click, on the UI thread.
    void clicked();

private:
    void rebuild_menu_on_ui();

    GtkApp& m_app;
    std::string m_id;
    AppIndicator* m_indicator = nullptr;
    GtkWidget* m_menu = nullptr;  // owned by the indicator once set
    std::atomic<bool> m_connected{false};
    GDBusConnection* m_bus = nullptr;
    guint m_filter = 0;
    std::shared_ptr<ClickRoute> m_click_route;
    Menu m_items;
    std::mutex m_mutex;
    MenuHandler m_menu_handler;
    IconHandler m_icon_handler;
};

}  // namespace shell::gtk
