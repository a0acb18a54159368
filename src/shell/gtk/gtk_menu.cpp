/*
 * Turns a tree of MenuItem values into GTK menu widgets and sends a chosen item back to one
 * callback. fill_menu recurses into submenus. For each leaf it shows the item's accelerator on the
 * label, after parse_accelerator has read it, and ties a heap Activation holding the item and the
 * callback to the item's activate signal. That signal's destroy notify frees the Activation when
 * the widget goes.
 */
#include "shell/gtk/gtk_menu.h"

namespace shell::gtk {
namespace {

// One per leaf item. It belongs to that item's activate connection, whose destroy notify deletes
// it when the widget is destroyed or the menu is rebuilt.
struct Activation {
    MenuItem item;
    MenuActivate on_activate;
};

void on_item_activate(GtkMenuItem*, gpointer data) {
    auto* a = static_cast<Activation*>(data);
    // Copy: the handler may rebuild the menu, which frees `a`.
    MenuItem item = a->item;
    MenuActivate fn = a->on_activate;
    fn(item);
}

}  // namespace

bool parse_accelerator(const std::string& text, guint* key, GdkModifierType* mods) {
    std::string gtk_text;
    std::size_t start = 0;
    // Every part before the last '+' must be a known modifier and becomes a GTK tag; the last part
    // is the key name. For example "CmdOrCtrl+Shift+S" gives "<Control><Shift>S", while "Hyper+Q"
    // returns false at once.
    while (start <= text.size()) {
        auto plus = text.find('+', start);
        std::string part = text.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
        if (plus == std::string::npos) {
            gtk_text += part;
            break;
        }
        if (part == "CmdOrCtrl" || part == "CommandOrControl" || part == "Ctrl" || part == "Control")
            gtk_text += "<Control>";
        else if (part == "Shift")
            gtk_text += "<Shift>";
        else if (part == "Alt")
            gtk_text += "<Alt>";
        else if (part == "Super")
            gtk_text += "<Super>";
        else
            return false;
        start = plus + 1;
    }
    // Only the final character is lower-cased, and only when it is a letter, so "<Control>Q"
    // becomes "<Control>q" and a digit key like "F5" is left as it is.
    if (gtk_text.size() >= 1 && gtk_text.back() != '>' && std::isalpha(static_cast<unsigned char>(gtk_text.back())))
        gtk_text.back() = char(std::tolower(static_cast<unsigned char>(gtk_text.back())));
    gtk_accelerator_parse(gtk_text.c_str(), key, mods);
    // GTK leaves the key at 0 when it cannot read the text, for example an empty string or an
    // unknown key name, so that is the failure case.
    return *key != 0;
}

void fill_menu(GtkMenuShell* shell, const std::vector<MenuItem>& items, const MenuActivate& on_activate) {
    for (const MenuItem& item : items) {
        GtkWidget* w = nullptr;
        if (item.kind == MenuItem::Kind::Separator) {
            w = gtk_separator_menu_item_new();
        } else {
            w = gtk_menu_item_new_with_label(item.text.c_str());
            gtk_widget_set_sensitive(w, item.enabled);
            if (item.kind == MenuItem::Kind::Submenu) {
                GtkWidget* sub = gtk_menu_new();
                fill_menu(GTK_MENU_SHELL(sub), item.items, on_activate);
                gtk_menu_item_set_submenu(GTK_MENU_ITEM(w), sub);
            } else {
                guint key = 0;
                GdkModifierType mods{};
                if (!item.accelerator.empty() && parse_accelerator(item.accelerator, &key, &mods)) {
                    GtkWidget* label = gtk_bin_get_child(GTK_BIN(w));
                    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, mods);
                }
                auto* a = new Activation{item, on_activate};
                g_signal_connect_data(w, "activate", G_CALLBACK(on_item_activate), a,
                                      [](gpointer p, GClosure*) { delete static_cast<Activation*>(p); },
                                      GConnectFlags{});
            }
        }
        gtk_widget_show(w);
        gtk_menu_shell_append(shell, w);
    }
}

}  // namespace shell::gtk
