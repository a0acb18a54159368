// The real foreground probe against windows on a private Xvfb server. There is no window manager, so the
// test sets the root's _NET_ACTIVE_WINDOW itself, as one would.
#include <gtest/gtest.h>

#ifdef TRELLION_HAS_X11_PROBE

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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
    EXPECT_FALSE(probe->foreground()) << "no _NET_WM_PID and no class";

    // An owner whose program cannot be read still gives the title.
    show("gone", std::nullopt, 0x3FFFFFFFul);
    auto window = probe->foreground();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->title, "gone");
    EXPECT_EQ(window->exe_path, "");
    EXPECT_EQ(window->app_name, "");
}

TEST_F(X11Probe, ProgramNamesDistributionsRenameAndTheClassWhenThePidTellsNothing) {
    // A program started under a distribution's own name.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("x11-probe-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path firefox_esr = folder / "firefox-esr";
    std::filesystem::copy_file("/bin/sleep", firefox_esr, std::filesystem::copy_options::overwrite_existing);
    const pid_t child = fork();
    if (child == 0) {
        execl(firefox_esr.c_str(), "firefox-esr", "30", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(child, 0);
    // Until the child has called exec it is still this program. A busy machine may take a while.
    const auto exec_limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::error_code no_link;
    while (std::filesystem::read_symlink("/proc/" + std::to_string(child) + "/exe", no_link) != firefox_esr &&
           std::chrono::steady_clock::now() < exec_limit)
        usleep(10000);
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(child) + "/exe", no_link), firefox_esr)
        << "the child never started the renamed program";

    char host[256] = {};
    gethostname(host, sizeof host - 1);
    const unsigned long self = static_cast<unsigned long>(getpid());
    const std::string self_name = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    struct Case {
        const char* name;
        std::optional<unsigned long> pid;
        std::optional<std::string> machine;
        std::optional<std::string> window_class;
        std::optional<std::string> app_name;  // none: no answer
    } cases[] = {
        {"firefox-esr runs as firefox", static_cast<unsigned long>(child), std::nullopt, std::nullopt,
         "firefox"},
        {"no pid: the class", std::nullopt, std::nullopt, "Vivaldi-stable", "vivaldi"},
        {"no pid: a class as it is", std::nullopt, std::nullopt, "Gedit", "Gedit"},
        {"pid 0: the class", 0ul, std::nullopt, "Brave-browser", "brave"},
        {"another host's pid: the class", self, "elsewhere.example", "Firefox-esr", "firefox"},
        {"this host's pid", self, std::string(host), "Gedit", self_name},
        {"neither pid nor class", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        Window w = show(c.name, std::nullopt, c.pid);
        if (c.machine)
            XChangeProperty(client, w, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(c.machine->data()),
                            static_cast<int>(c.machine->size()));
        if (c.window_class) {
            XClassHint hint{const_cast<char*>("instance"), const_cast<char*>(c.window_class->c_str())};
            XSetClassHint(client, w, &hint);
        }
        XSync(client, False);
        auto window = probe->foreground();
        ASSERT_EQ(window.has_value(), c.app_name.has_value()) << c.name;
        if (window) {
            EXPECT_EQ(window->app_name, *c.app_name) << c.name;
            EXPECT_EQ(window->title, c.name);
        }
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    std::filesystem::remove_all(folder);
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
