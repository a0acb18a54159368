#include "timer/desktop_notification.h"

namespace timer {

void send_desktop_notification(shell::App& app, const std::string& body) { (void)app.notify("Trellion", body); }

}  // namespace timer
