/*
 * Shows a desktop notification under the product name; a failure is only logged, never returned to
 * the caller.
 */
#include "timer/desktop_notification.h"

#include "core/log.h"
#include "host/config.h"

namespace timer {

void send_desktop_notification(shell::App& app, const std::string& body) {
    if (auto shown = app.notify(host::kProductName, body); !shown)
        core::log::get("app_lib::session::nudge_popup")->warn("Notification: not shown: {}", shown.error());
}

}  // namespace timer
