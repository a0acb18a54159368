#pragma once
#include <memory>
#include <string>

#include "platform/foreground.h"

namespace platform::linux_x11 {

// The foreground probe on an X display: the EWMH active window, its title and the program that owns
// it. None when the display cannot be opened ("" means $DISPLAY).
std::shared_ptr<ForegroundProbe> open_foreground_probe(const std::string& display_name = "");

}  // namespace platform::linux_x11
