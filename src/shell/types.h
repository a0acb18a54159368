#pragma once
#include <optional>
#include <string>
#include <vector>

namespace shell {

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct Position {
    double x = 0;
    double y = 0;
    bool operator==(const Position&) const = default;
};

// A monitor in physical pixels, with its work area (the part not taken by panels) and scale factor.
struct Monitor {
    std::string name;
    Position position;
    Size size;
    Position work_position;
    Size work_size;
    double scale = 1.0;
};

// Everything needed to build a window; sizes and positions in logical pixels.
struct WindowSpec {
    std::string label;
    std::string url = "index.html";
    std::string title;
    Size size{800, 600};
    std::optional<Size> min_size;
    std::optional<double> max_width;
    std::optional<double> max_height;
    std::optional<Position> position;
    bool center = false;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorations = true;
    bool shadow = true;
    bool transparent = false;
    bool always_on_top = false;
    bool visible_on_all_workspaces = false;
    bool skip_taskbar = false;
    bool focusable = true;
    bool focus = true;
    bool visible = true;
    // Script run in the page before any of its own scripts.
    std::string init_script;
};

// `size` held to the window's minimum and maximum, as a window manager enforces them.
inline Size clamp_to_limits(const WindowSpec& spec, Size size) {
    if (spec.min_size) {
        size.width = size.width < spec.min_size->width ? spec.min_size->width : size.width;
        size.height = size.height < spec.min_size->height ? spec.min_size->height : size.height;
    }
    if (spec.max_width && size.width > *spec.max_width)
        size.width = *spec.max_width;
    if (spec.max_height && size.height > *spec.max_height)
        size.height = *spec.max_height;
    return size;
}

enum class PredefinedItem { None, CloseWindow, Quit, Undo, Redo, Cut, Copy, Paste, SelectAll, Minimize, About };

struct MenuItem {
    enum class Kind { Item, Submenu, Separator, Predefined };
    Kind kind = Kind::Item;
    std::string id;
    std::string text;
    bool enabled = true;
    std::string accelerator;
    PredefinedItem predefined = PredefinedItem::None;
    std::vector<MenuItem> items;  // for a submenu

    static MenuItem item(std::string id, std::string text, std::string accelerator = {}) {
        MenuItem m;
        m.id = std::move(id);
        m.text = std::move(text);
        m.accelerator = std::move(accelerator);
        return m;
    }
    static MenuItem separator() {
        MenuItem m;
        m.kind = Kind::Separator;
        return m;
    }
    static MenuItem submenu(std::string text, std::vector<MenuItem> items) {
        MenuItem m;
        m.kind = Kind::Submenu;
        m.text = std::move(text);
        m.items = std::move(items);
        return m;
    }
    static MenuItem predefined_item(PredefinedItem p, std::string text) {
        MenuItem m;
        m.kind = Kind::Predefined;
        m.predefined = p;
        m.text = std::move(text);
        return m;
    }
};

struct Menu {
    std::vector<MenuItem> items;
};

}  // namespace shell
