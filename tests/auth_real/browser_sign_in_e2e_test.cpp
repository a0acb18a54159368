/*
 * Runs the whole browser sign-in with real parts: the dev service, a headless Chromium, the
 * loopback listener and the Secret Service keyring. The app is started on the headless shell with
 * the keyring as its credential store. Chromium is run as a child process to load the sign-in URL
 * and dump the final DOM. The test then checks the event, the stored token, a session and API call
 * with it, and sign-out. A global test environment keeps any proxy away from loopback.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <devservice/server.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "core/log.h"
#include "platform/credential_store.h"
#include "platform/linux/secret_credential_store.h"
#include "support/app_fixture.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Json = core::json::Ordered;

// Debian's Chromium, headless, loading `url` and following its redirects; answers the final page's
// DOM, or an empty text when it did not finish within `limit`.
std::string chromium_dump_dom(const std::string& url, const std::filesystem::path& scratch,
                              std::chrono::seconds limit = 90s) {
    // The environment variable can point to another Chromium binary; otherwise the fixed path is
    // used.
    const char* override = std::getenv("TRELLION_CHROMIUM");
    const std::string binary = override ? override : "/usr/bin/chromium";
    const std::string profile = "--user-data-dir=" + (scratch / "profile").string();
    const std::filesystem::path out = scratch / "dom.html";
    // A fresh profile under the scratch directory and no proxy or background traffic leave only
    // the sign-in requests.
    std::vector<std::string> args = {binary,
                                     "--headless",
                                     "--no-sandbox",
                                     "--disable-gpu",
                                     "--disable-quic",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--password-store=basic",
                                     "--no-proxy-server",
                                     profile,
                                     "--dump-dom",
                                     url};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout, where `--dump-dom` writes, goes to the scratch file, and its stderr is
    // discarded.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child leads a new process group, so `kill(-pid, ...)` below also reaches its helper
    // processes.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, binary.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // A spawn failure gives the same empty text as a timeout.
    if (spawned != 0)
        return "";

    int status = 0;
    const auto until = std::chrono::steady_clock::now() + limit;
    // Checks every 50 ms without blocking. Past `limit` the whole group is killed and reaped, and
    // empty text is returned.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            return "";
        }
        std::this_thread::sleep_for(50ms);
    }
    kill(-pid, SIGKILL);  // helpers left behind in its process group
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::optional<Json> wait_for_event(shell::headless::HeadlessApp& app, std::string_view name,
                                   std::chrono::milliseconds limit) {
    for (auto waited = 0ms; waited < limit; waited += 20ms) {
        for (const auto& e : app.emitted()) {
            if (e.event == name && e.window == "main")
                return e.payload;
        }
        std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
}

// A proxy set in the environment must not stand between these tests and the loopback service.
class NoProxyForLoopback : public ::testing::Environment {
public:
    void SetUp() override { setenv("no_proxy", "127.0.0.1", 1); }
};
// Registered during static initialisation, so the variable is set before any test runs.
const auto* const kNoProxy = ::testing::AddGlobalTestEnvironment(new NoProxyForLoopback);

// The whole sign-in with real parts: the dev service's page, Chromium, the loopback listener, the
// code exchange and the Secret Service of gnome-keyring (run under scripts/with-keyring).
TEST(BrowserSignInEndToEnd, ChromiumSignsInTheTokenLandsInTheKeyringAndSignOutRemovesIt) {
    devservice::Server server({.port = 0, .live_ping_interval = 0ms});
    server.start();
    const host::Endpoints endpoints{"dev", server.api_base(), server.base_url(), server.ws_base(),
                                    server.releases_base()};
    auto keyring = platform::linux_desktop::make_secret_credential_store();
    const std::string target = "Brannovale/auth_token";
    // Any token left by an earlier run is removed first, so a stored token can only come from this
    // sign-in.
    ASSERT_TRUE(keyring->remove(target));

    core::log::Capture logs;
    testing_support::AppFixture fx({}, true, [&](shell::headless::HeadlessApp& app) {
        app.manage<host::Endpoints>(endpoints);
        app.manage<platform::CredentialStoreState>(platform::CredentialStoreState{keyring});
    });

    shell::Answer started = fx.call("auth_browser_start", {{"email", "priya.nair@trellion.test"}});
    ASSERT_TRUE(started.ok) << started.error;
    testing_support::TempDir scratch;
    const std::string dom = chromium_dump_dom(started.value.get<std::string>(), scratch.path());
    EXPECT_NE(dom.find("<h1>You're signed in</h1>"), std::string::npos) << dom;

    // The event comes from the sign-in task after the page is served, so it gets up to 30 s.
    auto event = wait_for_event(fx.app(), "auth:browser", 30s);
    ASSERT_TRUE(event) << "no auth:browser event";
    ASSERT_TRUE(event->contains("user")) << event->dump();
    EXPECT_EQ((*event)["user"]["email"], "priya.nair@trellion.test");

    const auto issued = server.last_issued_token();
    ASSERT_TRUE(issued);
    auto stored = keyring->read(target);
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(*stored, issued) << "the service's token is in the Secret Service";

    shell::Answer session = fx.call("auth_session");
    ASSERT_TRUE(session.ok) << session.error;
    EXPECT_EQ(session.value["email"], "priya.nair@trellion.test");

    // An API request succeeding shows the stored token is used for service calls.
    shell::Answer api = fx.call("api_request", {{"method", "GET"}, {"path", "/workspaces"}});
    ASSERT_TRUE(api.ok) << api.error;
    EXPECT_EQ(api.value["status"], 200);

    shell::Answer signed_out = fx.call("auth_sign_out");
    ASSERT_TRUE(signed_out.ok) << signed_out.error;
    EXPECT_FALSE(server.token_valid(*issued)) << "revoked on the service";
    // After sign-out the keyring read succeeds but finds no secret.
    EXPECT_EQ(keyring->read(target).value(), std::nullopt) << "removed from the Secret Service";

    // No log line may contain the issued token.
    for (const auto& line : logs.lines())
        EXPECT_EQ(line.text.find(*issued), std::string::npos) << line.text;
}

}  // namespace
