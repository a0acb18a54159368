#pragma once
#include <memory>

#include "core/clock.h"
#include "shell/backend.h"

namespace shell {

// The desktop backend: GTK 3 windows hosting WebKitGTK views, an AppIndicator tray and libnotify.
// Understands `--automation` (lets WebKitWebDriver drive the main window's view).
std::unique_ptr<Backend> make_gtk_backend(int argc, char** argv);
// The same on `clock` instead of the real one, which must outlive the run (tests hold time with it).
std::unique_ptr<Backend> make_gtk_backend(int argc, char** argv, core::Clock& clock);

}  // namespace shell
