// The real foreground probe against windows on a private Xvfb server. There is no window manager, so the
// test sets the root's _NET_ACTIVE_WINDOW itself, as one would.
#include <gtest/gtest.h>

#ifdef TRELLION_HAS_X11_PROBE

#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/linux/x11_foreground.h"
#include "support/private_x_server.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

class X11Probe : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new testing_support::PrivateXServer(); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    void SetUp() override {
        if (server->name().empty())
            GTEST_SKIP() << "Xvfb is not available";
        client = XOpenDisplay(server->name().c_str());
        ASSERT_NE(client, nullptr);
        probe = platform::linux_x11::open_foreground_probe(server->name());
        ASSERT_NE(probe, nullptr);
    }
    void TearDown() override {
        probe.reset();
        if (client)
            XCloseDisplay(client);
    }

    Atom atom(const char* name) { return XInternAtom(client, name, False); }

    // A mapped window with the given properties, made the active one.
    Window show(const std::optional<std::string>& net_name, const std::optional<std::string>& latin1_name,
                std::optional<unsigned long> pid) {
        Window w = XCreateSimpleWindow(client, DefaultRootWindow(client), 0, 0, 50, 50, 0, 0, 0);
        if (net_name)
            XChangeProperty(client, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(net_name->data()), static_cast<int>(net_name->size()));
        if (latin1_name)
            XChangeProperty(client, w, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(latin1_name->data()),
                            static_cast<int>(latin1_name->size()));
        if (pid)
            XChangeProperty(client, w, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&*pid), 1);
        XMapWindow(client, w);
        activate(w);
        return w;
    }
    void activate(Window w) {
        XChangeProperty(client, DefaultRootWindow(client), atom("_NET_ACTIVE_WINDOW"), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&w), 1);
        XSync(client, False);
    }

    static inline testing_support::PrivateXServer* server = nullptr;
    Display* client = nullptr;
    std::shared_ptr<platform::ForegroundProbe> probe;
};

}  // namespace

TEST_F(X11Probe, ReadsTheActiveWindowTitleAndOwner) {
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string self_name = std::filesystem::path(self).filename().string();
    unsigned long pid = static_cast<unsigned long>(getpid());
    struct Case {
        const char* name;
        std::optional<std::string> net_name;
        std::optional<std::string> latin1_name;
        const char* title;
    } cases[] = {
        {"EWMH title wins", "r\u00E9sum\u00E9.txt \u2014 Editor", "old", "r\u00E9sum\u00E9.txt \u2014 Editor"},
        {"WM_NAME in Latin-1", std::nullopt, "caf\xE9", "caf\u00E9"},
        {"no title", std::nullopt, std::nullopt, ""},
        {"bad UTF-8 is replaced", std::string("a\xFF" "b"), std::nullopt, "a\uFFFDb"},
    };
    for (const Case& c : cases) {
        show(c.net_name, c.latin1_name, pid);
        auto window = probe->foreground();
        ASSERT_TRUE(window) << c.name;
        EXPECT_EQ(window->title, c.title) << c.name;
        EXPECT_EQ(window->exe_path, self) << c.name;
        EXPECT_EQ(window->app_name, self_name) << c.name;
    }
}

TEST_F(X11Probe, NoAnswerWithoutAWindowOrItsOwner) {
    activate(0);
    EXPECT_FALSE(probe->foreground()) << "nothing active";
    show("no pid", std::nullopt, std::nullopt);
    EXPECT_FALSE(probe->foreground()) << "no _NET_WM_PID";
    show("no pid", std::nullopt, 0);
    EXPECT_FALSE(probe->foreground()) << "pid 0";

    // An owner whose program cannot be read still gives the title.
    show("gone", std::nullopt, 0x3FFFFFFFul);
    auto window = probe->foreground();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->title, "gone");
    EXPECT_EQ(window->exe_path, "");
    EXPECT_EQ(window->app_name, "");
}

TEST_F(X11Probe, AWindowThatVanishedIsNoAnswerAndNoCrash) {
    Window w = show("short-lived", std::nullopt, static_cast<unsigned long>(getpid()));
    XDestroyWindow(client, w);
    XSync(client, False);  // the root still names it as active
    EXPECT_FALSE(probe->foreground());
    activate(0x7FFFFF);  // an id that never existed
    EXPECT_FALSE(probe->foreground());
    show("back", std::nullopt, static_cast<unsigned long>(getpid()));
    ASSERT_TRUE(probe->foreground());
}

#endif
