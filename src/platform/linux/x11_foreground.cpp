#include "platform/linux/x11_foreground.h"

#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "core/utf8.h"
#include "platform/registry.h"

// Last: Xlib defines macros (None, Status, Success) that clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace platform::linux_x11 {
namespace {

// Xlib's error handler is one per process. Ours is installed once, when the first probe opens, and
// stays: errors on a probe's own connection (a window that vanished mid-probe) are only noted, errors
// on any other connection (the toolkit's) go to the handler that was there before. Swapping handlers
// around each probe instead would race with the toolkit's own error traps on the UI thread.
std::mutex g_errors_mutex;
std::map<Display*, bool> g_probe_errors;  // probe connection → an error arrived since the last check
XErrorHandler g_previous_handler = nullptr;

int on_x_error(Display* display, XErrorEvent* event) {
    {
        std::lock_guard lock(g_errors_mutex);
        if (auto it = g_probe_errors.find(display); it != g_probe_errors.end()) {
            it->second = true;
            return 0;
        }
    }
    return g_previous_handler ? g_previous_handler(display, event) : 0;
}

void watch_errors(Display* display) {
    static std::once_flag installed;
    std::call_once(installed, [] { g_previous_handler = XSetErrorHandler(on_x_error); });
    std::lock_guard lock(g_errors_mutex);
    g_probe_errors[display] = false;
}

void unwatch_errors(Display* display) {
    std::lock_guard lock(g_errors_mutex);
    g_probe_errors.erase(display);
}

// Waits for the server to answer everything sent so far; true when none of it failed since the
// last call.
bool no_errors_since_last_check(Display* display) {
    XSync(display, False);
    std::lock_guard lock(g_errors_mutex);
    return !std::exchange(g_probe_errors[display], false);
}

std::string latin1_to_utf8(const unsigned char* bytes, std::size_t length) {
    std::string out;
    for (std::size_t i = 0; i < length; ++i)
        core::append_utf8(out, bytes[i]);
    return out;
}

// Distributions ship some programs under names of their own, and X class names spell them yet
// another way; these are the names the rest of the program knows them by.
std::string known_program_name(std::string name) {
    static const std::map<std::string, std::string, std::less<>> kKnownAs = {
        {"firefox-esr", "firefox"},    {"firefox-bin", "firefox"},   {"vivaldi-bin", "vivaldi"},
        {"vivaldi-stable", "vivaldi"}, {"google-chrome", "chrome"},  {"google-chrome-stable", "chrome"},
        {"brave-browser", "brave"},    {"microsoft-edge", "msedge"}, {"microsoft-edge-stable", "msedge"},
        {"opera-stable", "opera"},
    };
    const auto it = kKnownAs.find(core::ascii_lower(name));
    return it == kKnownAs.end() ? name : it->second;
}

std::string this_host() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

class X11ForegroundProbe final : public ForegroundProbe {
public:
    explicit X11ForegroundProbe(Display* display) : m_display(display) {
        watch_errors(display);
        m_net_active_window = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        m_net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
        m_net_wm_pid = XInternAtom(display, "_NET_WM_PID", False);
        m_utf8_string = XInternAtom(display, "UTF8_STRING", False);
    }
    ~X11ForegroundProbe() override {
        unwatch_errors(m_display);
        XCloseDisplay(m_display);
    }

    std::optional<ForegroundWindow> foreground() override {
        std::lock_guard lock(m_mutex);
        (void)no_errors_since_last_check(m_display);
        auto active = property_value(DefaultRootWindow(m_display), m_net_active_window, XA_WINDOW);
        if (!no_errors_since_last_check(m_display) || !active || *active == 0)
            return std::nullopt;
        Window window = static_cast<Window>(*active);
        std::string title = window_title(window);
        auto pid = property_value(window, m_net_wm_pid, XA_CARDINAL);
        const std::optional<std::string> machine = text_property(window, XA_WM_CLIENT_MACHINE);
        const std::string class_name = window_class(window);
        // A window that went away meanwhile is no answer.
        if (!no_errors_since_last_check(m_display))
            return std::nullopt;
        // The pid means a process here only when the window's client runs on this host.
        const bool local_owner = pid && *pid != 0 && (!machine || *machine == m_host);
        if (local_owner) {
            std::string exe_path = executable_of(static_cast<long>(*pid));
            // A process we may not look into is still named by its window's class.
            std::string app_name =
                known_program_name(exe_path.empty() ? class_name : app_name_from_exe_path(exe_path));
            return ForegroundWindow{std::move(app_name), std::move(title), std::move(exe_path)};
        }
        // Otherwise the window's class names its program; a window without either has no owner we can tell.
        if (class_name.empty())
            return std::nullopt;
        return ForegroundWindow{known_program_name(class_name), std::move(title), {}};
    }

private:
    // The first 32-bit item of a property of that type.
    std::optional<unsigned long> property_value(Window window, Atom property, Atom type) {
        Atom actual_type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        int status = XGetWindowProperty(m_display, window, property, 0, 1, False, type, &actual_type, &format, &count,
                                        &after, &data);
        std::optional<unsigned long> value;
        if (status == Success && data && actual_type == type && format == 32 && count >= 1)
            value = reinterpret_cast<unsigned long*>(data)[0];
        if (data)
            XFree(data);
        return value;
    }

    // The bytes of an 8-bit property of that type, at most `max_length` of them counted in 32-bit units.
    std::optional<std::string> byte_property(Window window, Atom property, Atom type, long max_length) {
        Atom actual_type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::optional<std::string> bytes;
        if (XGetWindowProperty(m_display, window, property, 0, max_length, False, type, &actual_type, &format,
                               &count, &after, &data) == Success &&
            data && actual_type == type && format == 8)
            bytes.emplace(reinterpret_cast<const char*>(data), count);
        if (data)
            XFree(data);
        return bytes;
    }

    std::string window_title(Window window) {
        if (auto title = byte_property(window, m_net_wm_name, m_utf8_string, 4096))
            return core::to_valid_utf8(*title);
        return legacy_title(window);
    }

    // WM_NAME: Latin-1, UTF-8 or compound text.
    std::string legacy_title(Window window) {
        XTextProperty property{};
        if (!XGetWMName(m_display, window, &property) || !property.value)
            return {};
        std::string title;
        if (property.format != 8) {
        } else if (property.encoding == XA_STRING) {
            title = latin1_to_utf8(property.value, property.nitems);
        } else if (property.encoding == m_utf8_string) {
            title = core::to_valid_utf8(std::string_view(reinterpret_cast<char*>(property.value), property.nitems));
        } else {
            char** list = nullptr;
            int n = 0;
            if (Xutf8TextPropertyToTextList(m_display, &property, &list, &n) >= Success && list) {
                for (int i = 0; i < n; ++i)
                    title += core::to_valid_utf8(list[i]);
                XFreeStringList(list);
            }
        }
        XFree(property.value);
        return title;
    }

    // A Latin-1 text property (STRING), as UTF-8.
    std::optional<std::string> text_property(Window window, Atom property) {
        auto bytes = byte_property(window, property, XA_STRING, 1024);
        if (!bytes)
            return std::nullopt;
        return latin1_to_utf8(reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size());
    }

    // The class part of WM_CLASS ("firefox-esr" of "Navigator", "firefox-esr").
    std::string window_class(Window window) {
        XClassHint hint{};
        if (!XGetClassHint(m_display, window, &hint))
            return {};
        std::string name = hint.res_class ? latin1_to_utf8(reinterpret_cast<unsigned char*>(hint.res_class),
                                                           std::char_traits<char>::length(hint.res_class))
                                          : std::string();
        if (hint.res_name)
            XFree(hint.res_name);
        if (hint.res_class)
            XFree(hint.res_class);
        return name;
    }

    static std::string executable_of(long pid) {
        std::error_code error;
        std::string path = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).string();
        if (error)
            return {};
        // A program whose file was replaced (an update) is still the same program.
        constexpr std::string_view kDeleted = " (deleted)";
        if (std::string_view(path).ends_with(kDeleted))
            path.resize(path.size() - kDeleted.size());
        return core::to_valid_utf8(path);
    }

    std::mutex m_mutex;
    Display* m_display;
    Atom m_net_active_window;
    Atom m_net_wm_name;
    Atom m_net_wm_pid;
    Atom m_utf8_string;
    const std::string m_host = this_host();
};

const InstallerRegistration kInstall([](shell::App& app) {
    if (auto probe = open_foreground_probe())
        app.manage<ForegroundProbeState>(ForegroundProbeState{std::move(probe)});
});

}  // namespace

std::shared_ptr<ForegroundProbe> open_foreground_probe(const std::string& display_name) {
    Display* display = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
    if (!display)
        return nullptr;
    return std::make_shared<X11ForegroundProbe>(display);
}

}  // namespace platform::linux_x11
