#include "platform/linux/xss_input_idle.h"

#include <mutex>

#include "platform/registry.h"

// Last: Xlib defines macros (None, Status, Success) that clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace platform::linux_x11 {
namespace {

class XssInputIdle final : public InputIdle {
public:
    XssInputIdle(Display* display, XScreenSaverInfo* info) : m_display(display), m_info(info) {}
    ~XssInputIdle() override {
        XFree(m_info);
        XCloseDisplay(m_display);
    }

    core::Result<std::uint64_t> idle_milliseconds() override {
        std::lock_guard lock(m_mutex);
        if (!XScreenSaverQueryInfo(m_display, DefaultRootWindow(m_display), m_info))
            return core::fail("XScreenSaverQueryInfo failed");
        return static_cast<std::uint64_t>(m_info->idle);
    }

private:
    std::mutex m_mutex;
    Display* m_display;
    XScreenSaverInfo* m_info;
};

const InstallerRegistration kInstall([](shell::App& app) {
    if (auto idle = open_input_idle())
        app.manage<InputIdleState>(InputIdleState{std::move(idle)});
});

}  // namespace

std::shared_ptr<InputIdle> open_input_idle(const std::string& display_name) {
    Display* display = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
    if (!display)
        return nullptr;
    int event_base = 0, error_base = 0;
    XScreenSaverInfo* info = nullptr;
    if (XScreenSaverQueryExtension(display, &event_base, &error_base))
        info = XScreenSaverAllocInfo();
    if (!info) {
        XCloseDisplay(display);
        return nullptr;
    }
    return std::make_shared<XssInputIdle>(display, info);
}

}  // namespace platform::linux_x11
