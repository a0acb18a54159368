// The reminder pop-up on a real X server: where it sits, the flags the window system sees, and the
// desktop notification that replaces a pop-up whose page never reports ready, received by a
// notification server of this test on the private session bus.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <thread>

#include "app/commands.h"
#include "core/clock.h"
#include "driven_program.h"
#include "host/config.h"
#include "session/dismiss_nudge.h"
#include "shell/gtk/gtk_backend.h"
#include "timer/nudge_popup.h"

using desktop_test::capture;
using desktop_test::eventually;
using namespace std::chrono_literals;

namespace {

// Introspection data for the part of the notification interface this server answers; Notify's
// fourth and fifth in-arguments are the summary and body that on_call records.
constexpr const char* kNotificationsXml = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>)";

// org.freedesktop.Notifications on the session bus, on a thread and connection of its own; records
// the summary and body of each notification.
class NotificationServer {
public:
    // Starts the bus thread and blocks until started reports success or failure, for at most 10 s;
    // if that time runs out, serving() stays false.
    NotificationServer() {
        m_thread = std::thread([this] { serve(); });
        std::unique_lock lock(m_mutex);
        m_cv.wait_for(lock, 10s, [&] { return m_state != State::Starting; });
    }
    // Quitting the loop lets serve release its bus objects and return, so the join can finish.
    ~NotificationServer() {
        if (m_loop)
            g_main_loop_quit(m_loop);
        m_thread.join();
    }

    bool serving() {
        std::lock_guard lock(m_mutex);
        return m_state == State::Serving;
    }
    // The notifications received so far, waiting up to `limit` for the n-th.
    std::vector<std::pair<std::string, std::string>> wait_for(std::size_t n,
                                                              std::chrono::milliseconds limit) {
        // Returns what has arrived even when fewer than n came before the limit; a zero limit just
        // takes a snapshot.
        std::unique_lock lock(m_mutex);
        m_cv.wait_for(lock, limit, [&] { return m_received.size() >= n; });
        return m_received;
    }

private:
    enum class State { Starting, Serving, Failed };

    // Runs on the server's own thread with a private main context pushed as the thread default, so
    // its bus callbacks are dispatched by this loop and not by the GTK loop under test. It opens a
    // fresh connection to the session bus, registers the object and then asks for the well-known
    // name; the loop runs until the name is lost or the destructor quits it.
    void serve() {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        m_loop = g_main_loop_new(context, FALSE);
        GError* error = nullptr;
        GDBusConnection* bus = nullptr;
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kNotificationsXml, &error);
        // Each step leaves its result null and error set when it fails, so any failure falls
        // through to started(false) below.
        if (char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error)) {
            bus = g_dbus_connection_new_for_address_sync(
                address,
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
            g_free(address);
        }
        static const GDBusInterfaceVTable vtable{&NotificationServer::on_call, nullptr, nullptr, {}};
        guint owner = 0;
        if (bus && node &&
            g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0],
                                              &vtable, this, nullptr, &error) != 0) {
            // The first callback fires when the name is acquired and reports success, the second
            // when it is lost and reports failure.
            owner = g_bus_own_name_on_connection(
                bus, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
                +[](GDBusConnection*, const gchar*, gpointer p) {
                    static_cast<NotificationServer*>(p)->started(true);
                },
                +[](GDBusConnection*, const gchar*, gpointer p) {
                    static_cast<NotificationServer*>(p)->started(false);
                },
                this, nullptr);
            g_main_loop_run(m_loop);
        } else {
            started(false);
        }
        if (owner)
            g_bus_unown_name(owner);
        g_clear_error(&error);
        if (node)
            g_dbus_node_info_unref(node);
        if (bus)
            g_object_unref(bus);
        g_main_loop_unref(m_loop);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    // Only the first report moves the state out of Starting, so losing the name later never turns
    // Serving into Failed. A failure also stops the loop so that serve can clean up and return.
    void started(bool ok) {
        {
            std::lock_guard lock(m_mutex);
            if (m_state == State::Starting)
                m_state = ok ? State::Serving : State::Failed;
        }
        m_cv.notify_all();
        if (!ok)
            g_main_loop_quit(m_loop);
    }

    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* params, GDBusMethodInvocation* call, gpointer p) {
        auto* self = static_cast<NotificationServer*>(p);
        std::string name = method;
        if (name == "Notify") {
            const gchar *summary = nullptr, *body = nullptr;
            // Summary and body are children 3 and 4 of the Notify arguments; "&s" borrows the
            // strings from params, so they are copied into m_received before the call returns.
            g_variant_get_child(params, 3, "&s", &summary);
            g_variant_get_child(params, 4, "&s", &body);
            {
                std::lock_guard lock(self->m_mutex);
                self->m_received.emplace_back(summary, body);
            }
            self->m_cv.notify_all();
            // The reply id is the count received so far, so ids start at 1 and each Notify gets a
            // new one.
            g_dbus_method_invocation_return_value(call,
                                                  g_variant_new("(u)", guint32(self->m_received.size())));
        } else if (name == "GetCapabilities") {
            const gchar* caps[] = {"body", nullptr};
            g_dbus_method_invocation_return_value(call, g_variant_new("(^as)", caps));
        } else if (name == "GetServerInformation") {
            g_dbus_method_invocation_return_value(call, g_variant_new("(ssss)", "test", "test", "1", "1.2"));
        } else {
            // CloseNotification and any other method get an empty reply.
            g_dbus_method_invocation_return_value(call, nullptr);
        }
    }

    std::thread m_thread;
    GMainLoop* m_loop = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    State m_state = State::Starting;
    std::vector<std::pair<std::string, std::string>> m_received;
};

// Finds the X id of the window with this title in xwininfo's tree. The title goes into the pattern
// as it is, and an empty result means no such window is mapped yet.
std::string x_window(const std::string& title) {
    std::smatch m;
    std::string tree = capture("xwininfo -root -tree");
    std::regex line("(0x[0-9a-f]+) \"" + title + "\": \\(");
    return std::regex_search(tree, m, line) ? m[1].str() : "";
}

// A missing window and a failed query both count as not visible.
bool visible(shell::App& app, const std::string& label) {
    shell::WindowPtr w = app.window(label);
    auto v = w ? w->is_visible() : core::Result<bool>(false);
    return v.ok() && *v;
}

}  // namespace

TEST(NudgePopupWindow, SitsBottomRightUnfocusedOnTopAndFallsBackToANotification) {
    NotificationServer notifications;
    ASSERT_TRUE(notifications.serving()) << "no private session bus (scripts/with-display)";

    char tmpl[] = "/tmp/trellion-nudge-XXXXXX";
    // A throwaway home keeps this run's data and cache out of the user's folders.
    std::filesystem::path home = ::mkdtemp(tmpl);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);

    // Only loopback addresses are configured. The tray is dropped and every main window is
    // renamed, so a lookup by the pop-up's title cannot match a main window.
    shell::AppConfig config = host::build_config({"dev", "http://127.0.0.1:9/api", "http://127.0.0.1:9",
                                                  "ws://127.0.0.1:9", "http://127.0.0.1:9/rel"});
    config.tray.reset();
    for (shell::WindowSpec& w : config.windows)
        w.title = "Main probe";

    // The pop-up's checks run on this clock: time moves only when the test says.
    core::FakeClock clock;
    // The pop-up's page reports ready through the real command table; the test can silence it.
    std::atomic<bool> hear_ready{true};
    std::atomic<int> ready_calls{0};
    shell::Handlers h;
    // Only nudge_ commands reach the real command table. With hear_ready false, nudge_ready is
    // still counted but refused, which stands for a page whose ready is never heard.
    h.invoke = [&](shell::App& app, shell::Invoke inv) {
        if (inv.name == "nudge_ready") {
            ++ready_calls;
            if (!hear_ready)
                return false;
        }
        if (!inv.name.starts_with("nudge_"))
            return false;
        return app::invoke_handler(app, std::move(inv));
    };
    h.setup = [&](shell::App& app) -> core::Result<void> {
        // The whole scenario runs inside the running app. EndRun asks it to exit however the
        // lambda is left, including the early return of a failed ASSERT, so run() below returns.
        app.runtime().spawn("probe", [&] {
            struct EndRun {
                shell::App& app;
                ~EndRun() { app.request_exit(0); }
            } end{app};

            // Built hidden, shown once its page has drawn. The ready check's clock stands still, so
            // however long the page's process takes to start, only its ready decides.
            timer::show_nudge(app);
            ASSERT_TRUE(app.window("nudge-1"));
            EXPECT_FALSE(visible(app, "nudge-1"));
            ASSERT_TRUE(eventually([&] { return visible(app, "nudge-1"); }, 60s))
                << "the page never reported ready";

            auto expected = timer::nudge_position(*app.primary_monitor());
            ASSERT_TRUE(expected);
            std::string id;
            // Polled because the pop-up may not appear in the X tree as soon as it is shown.
            ASSERT_TRUE(eventually([&] { return !(id = x_window("Trellion")).empty(); }));
            std::string info;
            // Polled because the window manager may move the window after it maps. The expected
            // corner is cut to whole pixels, as xwininfo prints it.
            EXPECT_TRUE(eventually([&] {
                info = capture("xwininfo -id " + id);
                return info.find("Absolute upper-left X:  " + std::to_string(int(expected->x))) !=
                           std::string::npos &&
                       info.find("Absolute upper-left Y:  " + std::to_string(int(expected->y))) !=
                           std::string::npos;
            })) << info;
            EXPECT_NE(info.find("Width: 340\n"), std::string::npos) << info;
            EXPECT_NE(info.find("Height: 116\n"), std::string::npos) << info;

            std::string state = capture("xprop -id " + id + " _NET_WM_STATE");
            for (const char* flag :
                 {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_STICKY"})
                EXPECT_NE(state.find(flag), std::string::npos) << flag << ": " << state;
            // Motif hints: flags, functions, decorations (none), ...
            std::smatch motif;
            std::string hints = capture("xprop -id " + id + " _MOTIF_WM_HINTS");
            // The pattern captures the first three fields after the equals sign, so motif[3] is
            // the decorations value.
            ASSERT_TRUE(std::regex_search(hints, motif, std::regex(R"(= (\w+), (\w+), (\w+))"))) << hints;
            EXPECT_EQ(motif[3].str(), "0x0") << hints;
            EXPECT_NE(capture("xprop -id " + id + " WM_HINTS").find("accepts input or input focus: False"),
                      std::string::npos);
            // A user time of 0 asks the window manager not to focus the window when it maps. The
            // next check compares xdotool's focused window with the id written in decimal.
            EXPECT_NE(capture("xprop -id " + id + " _NET_WM_USER_TIME").find("= 0"), std::string::npos)
                << "not focused when mapped";
            EXPECT_EQ(capture("xdotool getwindowfocus 2>/dev/null")
                          .find(std::to_string(std::stoul(id, nullptr, 16))),
                      std::string::npos);
            EXPECT_FALSE(*app.window("nudge-1")->is_focused());

            // A page that never gets its ready heard gives way to the notification after the check.
            hear_ready = false;
            // Counting ready calls from here shows that the second page did ask, so the fallback
            // below follows a ready that went unheard, not a page that never loaded.
            int heard_before = ready_calls;
            timer::show_nudge(app);
            EXPECT_EQ(app.window("nudge-1"), nullptr) << "a new pop-up ends the old one";
            ASSERT_TRUE(app.window("nudge-2"));
            ASSERT_TRUE(eventually([&] { return ready_calls > heard_before; }, 60s))
                << "the page did try to report ready";
            // Both pop-ups' ready checks wait on the fake clock. Advancing it by exactly
            // kNudgeReadyCheck lets them run, and exactly one notification is expected, from the
            // unheard pop-up, which then closes.
            ASSERT_TRUE(clock.wait_for_parked(2)) << "both pop-ups' checks wait on the clock";
            EXPECT_TRUE(notifications.wait_for(1, 0ms).empty()) << "not before the check";
            clock.advance(timer::kNudgeReadyCheck);
            auto got = notifications.wait_for(1, 15s);
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].first, "Trellion");
            EXPECT_EQ(got[0].second, timer::kNudgeFallbackText);
            EXPECT_TRUE(eventually([&] { return app.window("nudge-2") == nullptr; }));
        });
        return {};
    };

    // The backend runs on the fake clock until EndRun asks it to exit with 0.
    EXPECT_EQ(shell::make_gtk_backend(0, nullptr, clock)->run(std::move(config), std::move(h)), 0);
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
}
