#pragma once
#include <gtk/gtk.h>

#include <functional>

#include "shell/types.h"

namespace shell::gtk {

using MenuActivate = std::function<void(const MenuItem&)>;

// Fills `shell` (a GtkMenuBar or GtkMenu) with `items`; choosing an item calls `on_activate` with it.
void fill_menu(GtkMenuShell* shell, const std::vector<MenuItem>& items, const MenuActivate& on_activate);

// "CmdOrCtrl+Q" → Ctrl+Q for a menu item's accelerator label; false when it cannot be read.
bool parse_accelerator(const std::string& text, guint* key, GdkModifierType* mods);

}  // namespace shell::gtk
