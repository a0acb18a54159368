/*
 * Tests the changelog feature against a local dev server and a headless app. The ChangelogFeed
 * fixture starts the server and hands its base URLs to the app as Endpoints. Tests then inject
 * per-path faults into the server and inspect the requests it recorded. The fetch tests cover a
 * successful command call, status and size failures, and a timeout. The window tests check that
 * the changelog window is built once and reused, and that showing the main window copes with it
 * being hidden, minimised or gone.
 */
#include <gtest/gtest.h>

#include <devservice/server.h>

#include <thread>

#include "support/app_fixture.h"
#include "views/changelog_fetch.h"
#include "views/changelog_window.h"
#include "views/main_window.h"

using testing_support::AppFixture;
using namespace std::chrono_literals;

namespace {

struct ChangelogFeed : ::testing::Test {
    ChangelogFeed() { server.start(); }
    // Rebuilt on every call from the running server's bases, with the label "dev".
    host::Endpoints endpoints() const {
        return {"dev", server.api_base(), server.base_url(), server.ws_base(), server.releases_base()};
    }
    devservice::Server server{devservice::Options{.port = 0, .live_ping_interval = 0ms}};
    static constexpr const char* kPath = "/releases/brannovale-app/changelog.json";
};

TEST_F(ChangelogFeed, CommandAnswersTheFileAsServedWithoutAUserAgent) {
    AppFixture f([&](shell::headless::HeadlessApp& app) { app.manage<host::Endpoints>(endpoints()); });
    // The command answers with the changelog as raw JSON text, so the test parses it itself before
    // checking the first entry.
    shell::Answer a = f.call("fetch_changelog");
    ASSERT_TRUE(a.ok) << a.error;
    ASSERT_TRUE(a.value.is_string());
    auto notes = core::json::parse(a.value.get<std::string>());
    ASSERT_TRUE(notes && notes->is_array()) << a.value;
    EXPECT_EQ((*notes)[0]["version"], "0.9.7");

    // Exactly one GET must be recorded, carrying no-cache and no user-agent header.
    auto requests = server.requests("GET", kPath);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("cache-control").value_or(""), "no-cache");
    EXPECT_FALSE(requests[0].header("user-agent").has_value());
}

TEST_F(ChangelogFeed, FailuresAnswerAClearText) {
    // A body of exactly kChangelogBodyLimit bytes must pass while one byte more fails, so the
    // limit is inclusive.
    const std::string limit_body(views::kChangelogBodyLimit, 'x');
    struct Case {
        const char* name;
        devservice::Fault fault;
        std::string expect;  // empty: success with the fault's body
    } cases[] = {
        {"404", {.path = kPath, .status = 404u}, "Changelog fetch failed with status 404 Not Found"},
        {"status without a phrase",
         {.path = kPath, .status = 599u},
         "Changelog fetch failed with status 599 <unknown status code>"},
        {"exactly the limit", {.path = kPath, .status = 200u, .body = limit_body}, ""},
        {"over the limit",
         {.path = kPath, .status = 200u, .body = limit_body + "x"},
         "Changelog fetch failed: the release history is larger than 1 MiB"},
    };
    for (const Case& c : cases) {
        // Faults are cleared per case so the previous case's fault cannot shadow this one on the
        // same path.
        server.clear_faults();
        server.add_fault(c.fault);
        auto got = views::fetch_changelog(endpoints());
        if (c.expect.empty()) {
            ASSERT_TRUE(got.ok()) << c.name << ": " << got.error();
            // The body is an optional, and it is dereferenced only for the success cases, which
            // all set it.
            EXPECT_EQ(got->size(), c.fault.body->size()) << c.name;
        } else {
            ASSERT_FALSE(got.ok()) << c.name;
            EXPECT_EQ(got.error(), c.expect) << c.name;
        }
    }
}

TEST_F(ChangelogFeed, AFeedThatNeverAnswersTimesOut) {
    // Stalling before the head means no status line ever arrives. The 300ms timeout keeps the test
    // short, and only the "timed out" wording is checked.
    server.add_fault({.path = kPath, .stall = devservice::Stall::BeforeHead});
    auto got = views::fetch_changelog(endpoints(), 300ms);
    ASSERT_FALSE(got.ok());
    EXPECT_NE(got.error().find("timed out"), std::string::npos) << got.error();
}

TEST(ChangelogWindow, BuiltOnceThenBroughtForwardFromEveryRoad) {
    AppFixture f;
    ASSERT_TRUE(f.call("open_changelog").ok);
    auto window = f.app().headless_window(views::kChangelogWindow);
    ASSERT_TRUE(window);
    const shell::WindowSpec& spec = window->spec();
    EXPECT_EQ(spec.title, "Trellion \u2014 Update Logs");
    EXPECT_EQ(spec.url, "index.html");
    EXPECT_EQ(spec.size, (shell::Size{520, 640}));
    EXPECT_EQ(spec.min_size, (shell::Size{420, 480}));
    EXPECT_EQ(spec.init_script, "window.__BRANNOVALE_VIEW__='changelog';");

    // Minimised, then asked for again from the menu: the same window comes back.
    window->minimize();
    f.app().click_menu("update-logs");
    // The menu click is handled off this thread, so this polls up to 200 times 5ms, about one
    // second.
    for (int i = 0; i < 200 && window->is_minimized().value(); ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(window->is_minimized().value());
    // Reopening an existing window only shows, unminimises and focuses it, in that order, instead
    // of rebuilding it.
    EXPECT_EQ(window->calls(), (std::vector<std::string>{"show", "unminimize", "set_focus"}));
    ASSERT_TRUE(f.call("open_changelog").ok);
    EXPECT_EQ(f.app().windows().size(), 2u) << "main and one changelog window";

    // Ids that only look like the item do nothing.
    ASSERT_TRUE(window->destroy().ok());
    // Menu ids are matched exactly, so "update-logs-2" must not open the window.
    f.app().click_menu("update-logs-2");
    // Waiting for the pool to go idle makes sure any handler would already have run before the
    // check.
    f.app().runtime().wait_pool_idle();
    EXPECT_EQ(f.app().window(views::kChangelogWindow), nullptr);
}

TEST(MainWindow, ShowBringsBackAHiddenMinimisedWindowAndIsQuietWithoutOne) {
    AppFixture f;
    auto main = f.app().headless_window("main");
    ASSERT_TRUE(main->hide().ok());
    main->minimize();
    views::show_main_window(f.app());
    EXPECT_TRUE(main->is_visible().value());
    EXPECT_FALSE(main->is_minimized().value());
    EXPECT_TRUE(main->is_focused().value());
    ASSERT_TRUE(main->destroy().ok());
    views::show_main_window(f.app());  // nothing to show: no failure, no new window
    EXPECT_EQ(f.app().window("main"), nullptr);
}

}  // namespace
