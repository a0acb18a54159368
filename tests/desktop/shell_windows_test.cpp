// The GTK shell in this process, through the shell interface only: windows built from their
// descriptions, each page's bridge and start-up script, the tray icon's host and middle click, the main
// window's hiding and the exit request of the last window.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <regex>
#include <thread>

#include "driven_program.h"
#include "shell/gtk/gtk_backend.h"

using desktop_test::capture;
using desktop_test::eventually;
using namespace std::chrono_literals;
using Json = core::json::Ordered;

namespace {

// What the pages reported through the bridge, by the calling window's label.
class Probes {
public:
    // Stores the latest report for the label under the lock and wakes waiters only after
    // unlocking; a second report from the same label replaces the first.
    void add(const std::string& label, Json args) {
        {
            std::lock_guard lock(m_mutex);
            m_seen[label] = std::move(args);
        }
        m_cv.notify_all();
    }
    // Waits up to 20 s; the predicate covers spurious wakeups and reports that arrived before the
    // wait began, and a copy is returned so the caller holds no lock.
    std::optional<Json> wait(const std::string& label) {
        std::unique_lock lock(m_mutex);
        if (!m_cv.wait_for(lock, 20s, [&] { return m_seen.contains(label); }))
            return std::nullopt;
        return m_seen[label];
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::map<std::string, Json> m_seen;
};

// Reports the page's view, label and inner height once it has loaded.
std::string probe_script(const std::string& view) {
    // Sets the view global first, then on load calls the probe command with view, label and inner
    // height; the view text goes unescaped into a single-quoted JS string, so it must contain no
    // quote.
    return "window.__BRANNOVALE_VIEW__ = '" + view + "';"
           "window.addEventListener('load', () => window.__TRELLION_BRIDGE__.invoke('probe', {"
           " view: window.__BRANNOVALE_VIEW__, label: window.__TRELLION_BRIDGE__.label, inner: window.innerHeight }));";
}

// The title is used as a regex as it stands, so it must hold no regex-special characters; the
// result is the first matching id or empty.
std::string x_window(const std::string& title) {
    std::smatch m;
    std::string tree = capture("xwininfo -root -tree");
    std::regex line("(0x[0-9a-f]+) \"" + title + "\": \\(");
    return std::regex_search(tree, m, line) ? m[1].str() : "";
}

// The desktop's tray host as far as the indicator sees it: the StatusNotifierWatcher name, owned on a
// bus connection of its own. Its calls are served by the main loop of the thread that made it.
class FakeTrayHost {
public:
    FakeTrayHost() {
        // Opens a new connection of its own to the session bus address instead of the process's
        // shared one; the two flags make it authenticate and register with the bus daemon.
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (address)
            m_bus = g_dbus_connection_new_for_address_sync(
                address,
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
        g_free(address);
        // Without a bus the object stays inert: registered() stays false and leave() does nothing.
        if (!m_bus)
            return;
        // Introspection data for the part of the watcher interface the indicator uses.
        static constexpr const char* kXml =
            "<node><interface name='org.kde.StatusNotifierWatcher'>"
            "<method name='RegisterStatusNotifierItem'><arg name='service' type='s' direction='in'/></method>"
            "<method name='RegisterStatusNotifierHost'><arg name='service' type='s' direction='in'/></method>"
            "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
            "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
            "<property name='ProtocolVersion' type='i' access='read'/>"
            "</interface></node>";
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
        // The vtable is static and captures nothing; the instance arrives as the user_data
        // pointer, registered as this below.
        static const GDBusInterfaceVTable vtable = {
            +[](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                GVariant* params, GDBusMethodInvocation* invocation, gpointer self) {
                // Records the caller's unique bus name and the path it passed, which call_item
                // later targets; every method, RegisterStatusNotifierHost included, gets an empty
                // reply.
                if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
                    const gchar* path = nullptr;
                    g_variant_get(params, "(&s)", &path);
                    auto* host = static_cast<FakeTrayHost*>(self);
                    std::lock_guard lock(host->m_mutex);
                    host->m_item = {sender, path};
                }
                g_dbus_method_invocation_return_value(invocation, nullptr);
            },
            +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                gpointer) -> GVariant* {
                // Reports a host as present so the indicator treats the tray as available; any
                // other property, such as the item list, reads as an empty string array.
                if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0)
                    return g_variant_new_boolean(TRUE);
                if (g_strcmp0(property, "ProtocolVersion") == 0)
                    return g_variant_new_int32(0);
                return g_variant_new_strv(nullptr, 0);
            },
            nullptr,
            {}};
        // The object is registered before the name is owned, so calls that arrive as soon as the
        // name is taken find it.
        g_dbus_connection_register_object(m_bus, "/StatusNotifierWatcher", info->interfaces[0], &vtable, this,
                                          nullptr, nullptr);
        g_dbus_node_info_unref(info);
        // No callbacks are given, so whether the name was acquired is never observed here; tests
        // wait on registered() instead.
        m_owner =
            g_bus_own_name_on_connection(m_bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
                                         nullptr, nullptr, nullptr, nullptr);
    }
    ~FakeTrayHost() {
        // Gives up the name before the connection is dropped.
        leave();
        if (m_bus)
            g_object_unref(m_bus);
    }

    // The tray host goes away (the panel ended).
    void leave() {
        if (m_owner)
            g_bus_unown_name(m_owner);
        // Zeroed so a second leave, such as the one from the destructor, does not unown the name
        // again.
        m_owner = 0;
    }
    bool registered() {
        std::lock_guard lock(m_mutex);
        // True once any indicator has registered; leave() does not clear it.
        return !m_item.first.empty();
    }
    // Calls a method of the registered indicator, as the panel does on a click.
    bool call_item(const char* method, GVariant* args) {
        // The item is copied under the lock, and the blocking call below runs without holding it.
        std::pair<std::string, std::string> item;
        {
            std::lock_guard lock(m_mutex);
            item = m_item;
        }
        GError* error = nullptr;
        // Waits up to 5000 ms; args is a floating GVariant that the call consumes, so callers pass
        // g_variant_new results directly.
        GVariant* reply = g_dbus_connection_call_sync(m_bus, item.first.c_str(), item.second.c_str(),
                                                      "org.kde.StatusNotifierItem", method, args, nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        if (reply)
            g_variant_unref(reply);
        if (error) {
            // Records a non-fatal failure in the current test and returns false, so callers can
            // ASSERT on it.
            ADD_FAILURE() << method << ": " << error->message;
            g_error_free(error);
            return false;
        }
        return true;
    }

private:
    GDBusConnection* m_bus = nullptr;
    guint m_owner = 0;
    std::mutex m_mutex;
    std::pair<std::string, std::string> m_item;  // the indicator's bus name and object path
};

}  // namespace

TEST(GtkShell, WindowsFromDescriptionsAndTheLastWindowsExit) {
    char tmpl[] = "/tmp/trellion-shell-XXXXXX";
    std::filesystem::path home = ::mkdtemp(tmpl);
    // Data and cache go into the temporary home through the XDG variables, so web storage never
    // touches the user's own folders.
    std::filesystem::create_directories(home / "data");
    std::filesystem::create_directories(home / "cache");
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    // Web processes may still be ending when the folder goes.
    ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);

    shell::AppConfig config;
    config.identifier = "com.fenmarch.trellion.shelltest";
    config.product_name = "Shell test";
    config.version = "0.0.1";
    config.csp = "default-src 'self'";
    shell::WindowSpec main;
    main.label = "main";
    main.title = "Main probe";
    main.size = {420, 500};
    main.resizable = false;
    main.init_script = probe_script("main");
    config.windows.push_back(main);
    // The tray's id is main, the same id setup uses to look it up.
    config.tray = shell::TrayConfig{.id = "main", .tooltip = "Shell test"};
    // Constructed before the backend runs, so the watcher name has already been asked for when the
    // tray looks for a host.
    FakeTrayHost tray_host;

    Probes probes;
    std::vector<std::string> exits;
    std::vector<std::pair<std::string, shell::WindowEvent::Kind>> events;
    std::mutex events_mutex;

    shell::Handlers h;
    h.invoke = [&](shell::App&, shell::Invoke inv) {
        // Handles only the probe command and returns false for any other one, marking it as not
        // handled here.
        if (inv.name != "probe")
            return false;
        probes.add(inv.window_label, inv.args);
        // Resolves with null so the page's invoke promise settles.
        inv.responder.resolve(nullptr);
        return true;
    };
    h.window_event = [&](shell::App&, shell::Window& w, const shell::WindowEvent& e) {
        // events is appended from the shell's callbacks and read by the probe task through saw(),
        // hence the mutex.
        std::lock_guard lock(events_mutex);
        events.emplace_back(w.label(), e.kind);
    };
    h.run_event = [&](shell::App&, shell::RunEvent& e) {
        // Records each exit request with its code; the final check expects exactly one, with code
        // 0.
        if (e.kind == shell::RunEvent::Kind::ExitRequested)
            exits.push_back("exit " + std::to_string(e.exit_code));
    };
    h.setup = [&](shell::App& app) -> core::Result<void> {
        (void)app.set_app_menu(*app.default_menu());
        // The program's click: show or hide the main window.
        app.tray("main")->on_icon_event([](shell::App& a, const shell::TrayIconEvent& e) {
            // Acts only on a left click and toggles by current visibility; when visibility cannot
            // be read it shows the window.
            if (e.kind != shell::TrayIconEvent::Kind::Click || e.button != shell::TrayIconEvent::Button::Left)
                return;
            shell::WindowPtr w = a.window("main");
            auto visible = w->is_visible();
            (void)(visible.ok() && *visible ? w->hide() : w->show());
        });
        // The checks block while waiting, so they run in a task spawned on the runtime rather than
        // in setup, leaving the main loop free to load pages and deliver events.
        app.runtime().spawn("probe", [&] {
            // A failed check ends the run with code 1 instead of leaving the loop running.
            struct EndOnFailure {
                shell::App& app;
                bool done = false;
                // An ASSERT that leaves the lambda early leaves done false, so the destructor
                // requests exit code 1, which the final EXPECT_EQ(code, 0) then catches.
                ~EndOnFailure() {
                    if (!done)
                        app.request_exit(1);
                }
            } guard{app};
            // saw searches the whole list, so an event counts whether it came before or after the
            // wait began.
            auto saw = [&](const std::string& label, shell::WindowEvent::Kind kind) {
                std::lock_guard lock(events_mutex);
                return std::find(events.begin(), events.end(), std::pair{label, kind}) != events.end();
            };
            auto main_probe = probes.wait("main");
            ASSERT_TRUE(main_probe.has_value());
            EXPECT_EQ((*main_probe)["view"], "main");
            ASSERT_TRUE(app.window("main")->set_focus().ok());
            EXPECT_TRUE(eventually([&] { return saw("main", shell::WindowEvent::Kind::Focused); }));

            shell::WindowSpec changelog;
            changelog.label = "changelog";
            changelog.title = "Changelog probe";
            changelog.size = {480, 400};
            changelog.min_size = shell::Size{300, 200};
            changelog.max_width = 600;
            changelog.init_script = probe_script("changelog");
            auto made = app.create_window(changelog);
            ASSERT_TRUE(made.ok()) << made.error();
            // A second window with a label already in use must be refused.
            EXPECT_FALSE(app.create_window(changelog).ok()) << "labels are unique";

            shell::WindowSpec nudge;
            nudge.label = "nudge-1";
            nudge.title = "Nudge probe";
            nudge.size = {300, 120};
            nudge.position = shell::Position{20, 30};
            nudge.decorations = false;
            nudge.resizable = false;
            nudge.skip_taskbar = true;
            nudge.always_on_top = true;
            nudge.focus = false;
            nudge.init_script = probe_script("nudge");
            ASSERT_TRUE(app.create_window(nudge).ok());

            // Each page has its own label and start-up script, run after the bridge is in place.
            auto c = probes.wait("changelog");
            auto n = probes.wait("nudge-1");
            ASSERT_TRUE(c && n);
            EXPECT_EQ((*c)["view"], "changelog");
            EXPECT_EQ((*c)["label"], "changelog");
            EXPECT_EQ((*n)["view"], "nudge");
            EXPECT_EQ((*n)["label"], "nudge-1");
            // The pop-up has no menu bar: its page gets the whole window; the changelog's does not.
            EXPECT_EQ((*n)["inner"], 120);
            EXPECT_LT((*c)["inner"].get<int>(), 400);

            std::string nudge_x = x_window("Nudge probe");
            ASSERT_FALSE(nudge_x.empty());
            std::string info = capture("xwininfo -id " + nudge_x);
            // The two spaces match xwininfo's own column layout.
            EXPECT_NE(info.find("Absolute upper-left X:  20"), std::string::npos) << info;
            EXPECT_NE(info.find("Absolute upper-left Y:  30"), std::string::npos) << info;
            EXPECT_NE(info.find("Width: 300"), std::string::npos) << info;
            EXPECT_NE(capture("xprop -id " + nudge_x + " _NET_WM_STATE").find("_NET_WM_STATE_SKIP_TASKBAR"),
                      std::string::npos);
            // After the request, WM_HINTS is expected to carry the urgency flag.
            ASSERT_TRUE(app.window("nudge-1")->request_user_attention().ok());
            EXPECT_TRUE(eventually([&] {
                return capture("xprop -id " + nudge_x + " WM_HINTS").find("urgency") != std::string::npos;
            }));

            // Sizes are held to the window's limits.
            shell::WindowPtr cw = app.window("changelog");
            // 900 wide is clamped to the 600 maximum width and 100 high is raised to the 200
            // minimum height, so the inner size settles at 600 by 200.
            ASSERT_TRUE(cw->set_size({900, 100}).ok());
            EXPECT_TRUE(eventually([&] {
                auto s = cw->inner_size();
                return s.ok() && *s == shell::Size{600, 200};
            }));

            // With a tray host showing the icon, closing the main window while the changelog is open
            // only hides it.
            shell::WindowPtr mw = app.window("main");
            auto main_visible = [&] {
                auto visible = mw->is_visible();
                return visible.ok() && *visible;
            };
            // Both sides must see each other, an item registered with the host and the tray
            // reporting a connection, before closing is tried.
            ASSERT_TRUE(
                eventually([&] { return tray_host.registered() && app.tray("main")->connected_to_host(); }));
            ASSERT_TRUE(mw->close().ok());
            EXPECT_TRUE(eventually([&] { return saw("main", shell::WindowEvent::Kind::CloseRequested); }));
            EXPECT_TRUE(eventually([&] { return !main_visible(); }));
            // The window can still be looked up, so the close only hid it.
            EXPECT_NE(app.window("main"), nullptr);

            // The host's middle click shows and hides it, by either of the indicator's methods.
            ASSERT_TRUE(tray_host.call_item("SecondaryActivate", g_variant_new("(ii)", 0, 0)));
            EXPECT_TRUE(eventually(main_visible)) << "shown";
            ASSERT_TRUE(tray_host.call_item("XAyatanaSecondaryActivate", g_variant_new("(u)", 0u)));
            EXPECT_TRUE(eventually([&] { return !main_visible(); })) << "hidden";
            ASSERT_TRUE(tray_host.call_item("SecondaryActivate", g_variant_new("(ii)", 0, 0)));
            EXPECT_TRUE(eventually(main_visible)) << "shown again";

            // Without a tray host nothing could bring a hidden window back: the close is a close.
            tray_host.leave();
            ASSERT_TRUE(eventually([&] { return !app.tray("main")->connected_to_host(); }));
            ASSERT_TRUE(mw->close().ok());
            // Destroyed, and the lookup gives null, so this close really removed the window.
            EXPECT_TRUE(eventually([&] { return saw("main", shell::WindowEvent::Kind::Destroyed); }));
            EXPECT_EQ(app.window("main"), nullptr);
            // 300 ms gives an unwanted exit request time to arrive before the test checks that
            // none came.
            std::this_thread::sleep_for(300ms);
            EXPECT_TRUE(exits.empty()) << "the changelog keeps the program running";

            ASSERT_TRUE(cw->close().ok());
            EXPECT_TRUE(eventually([&] { return saw("changelog", shell::WindowEvent::Kind::Destroyed); }));
            EXPECT_EQ(app.window("changelog"), nullptr);
            // cw still holds the window after its destruction, but every operation on it fails.
            EXPECT_FALSE(cw->show().ok()) << "operations on a closed window fail";
            // The last window's end asks to exit.
            guard.done = true;
            // The nudge is the last window left, so its destruction should bring the single exit
            // request with code 0 that ends run.
            ASSERT_TRUE(app.window("nudge-1")->destroy().ok());
        });
        return {};
    };

    // run blocks until the main loop ends and returns the exit code, built here with no
    // command-line arguments.
    int code = shell::make_gtk_backend(0, nullptr)->run(std::move(config), std::move(h));
    EXPECT_EQ(code, 0);
    // Exactly one exit request, so neither earlier close asked to exit.
    EXPECT_EQ(exits, std::vector<std::string>{"exit 0"});
    std::error_code ec;
    // The error_code form keeps files left by ending web processes from throwing during cleanup.
    std::filesystem::remove_all(home, ec);
}
