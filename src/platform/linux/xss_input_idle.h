#pragma once
#include <memory>
#include <string>

#include "platform/input_idle.h"

namespace platform::linux_x11 {

// Input idle time from the X server's screen saver extension, on a connection of its own; null when
// the display cannot be opened or lacks the extension. An empty name means $DISPLAY.
std::shared_ptr<InputIdle> open_input_idle(const std::string& display_name = {});

}  // namespace platform::linux_x11
