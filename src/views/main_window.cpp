#include "views/main_window.h"

#include "host/config.h"

namespace views {

void show_main_window(shell::App& app) {
    shell::WindowPtr main = app.window(host::kMainWindow);
    if (!main)
        return;
    (void)main->show();
    (void)main->unminimize();
    (void)main->set_focus();
}

}  // namespace views
