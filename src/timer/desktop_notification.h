#pragma once
#include <string>

#include "shell/app.h"

namespace timer {

// A desktop notification titled "Trellion" with `body`; a failure is logged, never raised.
void send_desktop_notification(shell::App& app, const std::string& body);

}  // namespace timer
