#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/result.h"
#include "shell/events.h"
#include "shell/types.h"

namespace shell {

class App;

class Tray {
public:
    using MenuHandler = std::function<void(App&, const std::string& item_id)>;
    using IconHandler = std::function<void(App&, const TrayIconEvent&)>;

    virtual ~Tray() = default;
    virtual const std::string& id() const = 0;
    virtual core::Result<void> set_menu(const Menu& menu) = 0;
    virtual core::Result<void> set_show_menu_on_left_click(bool show) = 0;
    virtual core::Result<void> set_title(const std::optional<std::string>& title) = 0;
    virtual core::Result<void> set_tooltip(const std::string& tooltip) = 0;
    virtual void on_menu_event(MenuHandler handler) = 0;
    virtual void on_icon_event(IconHandler handler) = 0;
    // Whether a tray host shows the icon now. Without one the user has no way back to a hidden window.
    virtual bool connected_to_host() const = 0;
};

using TrayPtr = std::shared_ptr<Tray>;

}  // namespace shell
