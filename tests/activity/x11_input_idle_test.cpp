// The real input idle source (the X screen saver extension) on a private Xvfb server, with xdotool
// making the input.
#include <gtest/gtest.h>

#ifdef TRELLION_HAS_X11_PROBE

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/linux/xss_input_idle.h"
#include "support/private_x_server.h"

extern char** environ;

namespace {

// Runs xdotool against `display`; false when it could not run or failed.
bool xdotool(const std::string& display, std::initializer_list<const char*> args) {
    std::vector<const char*> argv{"xdotool"};
    argv.insert(argv.end(), args);
    argv.push_back(nullptr);
    std::string display_var = "DISPLAY=" + display;
    std::vector<char*> env{const_cast<char*>(display_var.c_str()), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, const_cast<char**>(argv.data()), env.data()) != 0)
        return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

TEST(X11InputIdle, GrowsWhileNothingHappensAndDropsOnInput) {
    testing_support::PrivateXServer server;
    if (server.name().empty())
        GTEST_SKIP() << "Xvfb is not available";
    auto idle = platform::linux_x11::open_input_idle(server.name());
    ASSERT_NE(idle, nullptr) << "the screen saver extension is missing";

    // The server counts from its own start; real time has to pass for the count to grow.
    ASSERT_TRUE(xdotool(server.name(), {"mousemove", "10", "10"}));
    auto first = idle->idle_milliseconds();
    ASSERT_TRUE(first.ok()) << first.error();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    auto later = idle->idle_milliseconds();
    ASSERT_TRUE(later.ok());
    EXPECT_GE(*later, *first + 500) << "idle grows while nothing happens";

    ASSERT_TRUE(xdotool(server.name(), {"mousemove", "100", "80"}));
    auto after_input = idle->idle_milliseconds();
    ASSERT_TRUE(after_input.ok());
    EXPECT_LT(*after_input, *later) << "input resets the count";
    EXPECT_LT(*after_input, 500u);
}

TEST(X11InputIdle, NoSourceWithoutADisplay) {
    EXPECT_EQ(platform::linux_x11::open_input_idle(":9999"), nullptr);
}

#endif
