// The GTK shell in this process, through the shell interface only: windows built from their
// descriptions, each page's bridge and start-up script, the main window's hiding and the exit request
// of the last window.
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
using namespace std::chrono_literals;
using Json = core::json::Ordered;

namespace {

// What the pages reported through the bridge, by the calling window's label.
class Probes {
public:
    void add(const std::string& label, Json args) {
        {
            std::lock_guard lock(m_mutex);
            m_seen[label] = std::move(args);
        }
        m_cv.notify_all();
    }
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
    return "window.__BRANNOVALE_VIEW__ = '" + view + "';"
           "window.addEventListener('load', () => window.__TRELLION_BRIDGE__.invoke('probe', {"
           " view: window.__BRANNOVALE_VIEW__, label: window.__TRELLION_BRIDGE__.label, inner: window.innerHeight }));";
}

std::string x_window(const std::string& title) {
    std::smatch m;
    std::string tree = capture("xwininfo -root -tree");
    std::regex line("(0x[0-9a-f]+) \"" + title + "\": \\(");
    return std::regex_search(tree, m, line) ? m[1].str() : "";
}

template <class F>
bool eventually(F&& ok) {
    for (int i = 0; i < 100; ++i) {
        if (ok())
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

}  // namespace

TEST(GtkShell, WindowsFromDescriptionsAndTheLastWindowsExit) {
    char tmpl[] = "/tmp/trellion-shell-XXXXXX";
    std::filesystem::path home = ::mkdtemp(tmpl);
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

    Probes probes;
    std::vector<std::string> exits;
    std::vector<std::pair<std::string, shell::WindowEvent::Kind>> events;
    std::mutex events_mutex;

    shell::Handlers h;
    h.invoke = [&](shell::App&, shell::Invoke inv) {
        if (inv.name != "probe")
            return false;
        probes.add(inv.window_label, inv.args);
        inv.responder.resolve(nullptr);
        return true;
    };
    h.window_event = [&](shell::App&, shell::Window& w, const shell::WindowEvent& e) {
        std::lock_guard lock(events_mutex);
        events.emplace_back(w.label(), e.kind);
    };
    h.run_event = [&](shell::App&, shell::RunEvent& e) {
        if (e.kind == shell::RunEvent::Kind::ExitRequested)
            exits.push_back("exit " + std::to_string(e.exit_code));
    };
    h.setup = [&](shell::App& app) -> core::Result<void> {
        (void)app.set_app_menu(*app.default_menu());
        app.runtime().spawn("probe", [&] {
            // A failed check ends the run with code 1 instead of leaving the loop running.
            struct EndOnFailure {
                shell::App& app;
                bool done = false;
                ~EndOnFailure() {
                    if (!done)
                        app.request_exit(1);
                }
            } guard{app};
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
            EXPECT_NE(info.find("Absolute upper-left X:  20"), std::string::npos) << info;
            EXPECT_NE(info.find("Absolute upper-left Y:  30"), std::string::npos) << info;
            EXPECT_NE(info.find("Width: 300"), std::string::npos) << info;
            EXPECT_NE(capture("xprop -id " + nudge_x + " _NET_WM_STATE").find("_NET_WM_STATE_SKIP_TASKBAR"),
                      std::string::npos);
            ASSERT_TRUE(app.window("nudge-1")->request_user_attention().ok());
            EXPECT_TRUE(eventually([&] {
                return capture("xprop -id " + nudge_x + " WM_HINTS").find("urgency") != std::string::npos;
            }));

            // Sizes are held to the window's limits.
            shell::WindowPtr cw = app.window("changelog");
            ASSERT_TRUE(cw->set_size({900, 100}).ok());
            EXPECT_TRUE(eventually([&] {
                auto s = cw->inner_size();
                return s.ok() && *s == shell::Size{600, 200};
            }));

            // Closing the main window while the changelog is open only hides it.
            shell::WindowPtr mw = app.window("main");
            ASSERT_TRUE(mw->close().ok());
            EXPECT_TRUE(eventually([&] { return saw("main", shell::WindowEvent::Kind::CloseRequested); }));
            EXPECT_TRUE(eventually([&] {
                auto visible = mw->is_visible();
                return visible.ok() && !*visible;
            }));
            EXPECT_NE(app.window("main"), nullptr);

            ASSERT_TRUE(cw->close().ok());
            EXPECT_TRUE(eventually([&] { return saw("changelog", shell::WindowEvent::Kind::Destroyed); }));
            EXPECT_EQ(app.window("changelog"), nullptr);
            EXPECT_FALSE(cw->show().ok()) << "operations on a closed window fail";
            ASSERT_TRUE(app.window("nudge-1")->destroy().ok());
            std::this_thread::sleep_for(300ms);
            EXPECT_TRUE(exits.empty()) << "the hidden main window keeps the program running";

            // Now the main window is the last one: closing it asks to exit.
            ASSERT_TRUE(mw->close().ok());
            guard.done = true;
        });
        return {};
    };

    int code = shell::make_gtk_backend(0, nullptr)->run(std::move(config), std::move(h));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(exits, std::vector<std::string>{"exit 0"});
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
}
