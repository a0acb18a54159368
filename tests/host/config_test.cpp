#include <gtest/gtest.h>

#include "host/config.h"
#include "shell/plugins.h"
#include "support/app_fixture.h"

using testing_support::AppFixture;
using Json = core::json::Ordered;

TEST(Config, AppEnvironmentMembersInOrder) {
    AppFixture f;
    auto a = f.call("app_environment");
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.value.dump(), R"({"name":"dev","wsBase":"ws://127.0.0.1:9","updates":true})");
}

TEST(Config, UpdaterEndpointsArePatchedAndPubkeyKept) {
    auto e = AppFixture::endpoints();
    auto c = host::build_config(e);
    c.plugins["updater"]["endpoints"] = {"stale"};
    auto key = c.plugins["updater"]["pubkey"];
    host::patch_updater_endpoints(c, e);
    EXPECT_EQ(c.plugins["updater"]["endpoints"],
              core::json::Json::array({"http://127.0.0.1:9/rel/latest.json"}));
    EXPECT_EQ(c.plugins["updater"]["pubkey"], key);

    shell::AppConfig empty;
    host::patch_updater_endpoints(empty, e);
    EXPECT_TRUE(empty.plugins.empty());
}

TEST(Config, ContentSecurityPolicy) {
    host::Endpoints prod{"prod", "https://x.example/api", "https://x.example", "wss://ws.example",
                         "https://r.example/brannovale-app"};
    EXPECT_EQ(
        host::content_security_policy(prod),
        "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
        "img-src 'self' data: blob: https:; media-src 'self' data: blob: https:; font-src 'self' data:; "
        "worker-src 'self' blob:; connect-src 'self' app://localhost https: wss:");
    // A development build adds exactly the local service's plain origins.
    auto dev = host::content_security_policy(AppFixture::endpoints());
    EXPECT_TRUE(
        dev.ends_with("connect-src 'self' app://localhost https: wss: http://127.0.0.1:9 ws://127.0.0.1:9"))
        << dev;
}

TEST(Config, CapabilitiesByWindow) {
    auto c = host::build_config(AppFixture::endpoints());
    struct Case {
        const char* label;
        const char* command;
        bool allowed;
    } cases[] = {
        {"main", "plugin:notification|notify", true},     {"changelog", "plugin:window|set_size", true},
        {"nudge-3", "plugin:window|inner_size", true},    {"nudge-3", "plugin:window|set_size", false},
        {"nudge-3", "plugin:notification|notify", false}, {"main", "plugin:window|show", false},
        {"mainx", "plugin:notification|notify", false},   {"main", "plugin:process|exit", true},
        {"main", "plugin:window|set_focus", false},       {"changelog", "plugin:window|hide", false},
        {"main", "plugin:window|close", false},           {"nudge-3", "plugin:window|is_focused", true},
        {"nudge-3", "plugin:app|identifier", true},       {"main", "plugin:app|name", true},
    };
    for (auto k : cases)
        EXPECT_EQ(shell::capability_allows(c, k.label, k.command), k.allowed) << k.label << " " << k.command;
    EXPECT_TRUE(shell::open_allowed(c.open_pattern, "https://example.com/x"));
    EXPECT_TRUE(shell::open_allowed(c.open_pattern, "mailto:someone@example.com"));
    EXPECT_FALSE(shell::open_allowed(c.open_pattern, "file:///etc/passwd"));
    EXPECT_FALSE(shell::open_allowed(c.open_pattern, "javascript:alert(1)"));
}

// What a page may ask of the shell about its window and the program, and what it may not change.
TEST(Config, PagesReadButNeverShowOrFocusWindows) {
    AppFixture f;
    struct Case {
        const char* command;
        bool ok;
        Json answer;  // when ok; the start of the error otherwise
    } cases[] = {
        {"plugin:window|is_focused", true, true},  // start-up focuses it
        {"plugin:app|name", true, "Trellion"},
        {"plugin:app|identifier", true, "com.fenmarch.trellion"},
        {"plugin:window|show", false, "plugin:window|show not allowed for window main"},
        {"plugin:window|set_focus", false, "plugin:window|set_focus not allowed for window main"},
        {"plugin:window|unminimize", false, "plugin:window|unminimize not allowed for window main"},
    };
    auto main = f.app().headless_window("main");
    auto calls_before = main->calls().size();
    for (const Case& c : cases) {
        shell::Answer a = f.call(c.command);
        ASSERT_EQ(a.ok, c.ok) << c.command << ": " << a.error;
        if (c.ok)
            EXPECT_EQ(a.value, c.answer) << c.command;
        else
            EXPECT_EQ(a.error, c.answer.get<std::string>()) << c.command;
    }
    EXPECT_EQ(main->calls().size(), calls_before) << "a refused call reached the window";
}

TEST(Config, MainWindowWidthIsHeld) {
    AppFixture f;
    auto a = f.call("plugin:window|set_size", {{"width", 900}, {"height", 100}});
    ASSERT_TRUE(a.ok) << a.error;
    auto size = f.app().headless_window("main")->inner_size();
    EXPECT_EQ(size->width, 420);
    EXPECT_EQ(size->height, 240);
    EXPECT_FALSE(f.call("plugin:window|set_size", {{"width", 1}, {"height", 1}}, "nudge-1").ok);
}
