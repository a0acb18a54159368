#include "shell/app.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>

namespace shell {

void fatal(std::string_view message) {
    std::fprintf(stderr, "fatal: %.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::abort();
}

std::string type_name(const std::type_info& type) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type.name();
    std::free(demangled);
    return name;
}

Menu standard_menu(std::string_view product_name) {
    using enum PredefinedItem;
    Menu menu;
    menu.items = {
        MenuItem::submenu("File", {MenuItem::predefined_item(CloseWindow, "Close Window"),
                                   MenuItem::predefined_item(Quit, "Quit")}),
        MenuItem::submenu("Edit", {MenuItem::predefined_item(Undo, "Undo"), MenuItem::predefined_item(Redo, "Redo"),
                                   MenuItem::separator(), MenuItem::predefined_item(Cut, "Cut"),
                                   MenuItem::predefined_item(Copy, "Copy"), MenuItem::predefined_item(Paste, "Paste"),
                                   MenuItem::predefined_item(SelectAll, "Select All")}),
        MenuItem::submenu("Window", {MenuItem::predefined_item(Minimize, "Minimize")}),
        MenuItem::submenu("Help", {MenuItem::predefined_item(About, "About " + std::string(product_name))}),
    };
    return menu;
}

std::string command_not_found(std::string_view name) { return "command " + std::string(name) + " not found"; }

}  // namespace shell
