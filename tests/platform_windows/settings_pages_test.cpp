#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/clock.h"
#include "core/runtime.h"
#include "platform/credential_store.h"
#include "platform/foreground.h"
#include "platform/input_idle.h"
#include "platform/registry.h"
#include "platform/unavailable_credential_store.h"
#include "platform/windows/shell_settings_pages.h"
#include "shell/headless/headless_app.h"

namespace {

TEST(SettingsPages, OpensOnlyThePagesOfTheTable) {
    std::vector<std::wstring> started;
    auto pages = platform::win32::make_settings_pages(
        [&](const std::wstring& address) { started.push_back(address); });

    struct Case {
        std::string kind;
        std::optional<std::wstring> address;
    };
    for (const Case& c : std::vector<Case>{
             {"microphone", L"ms-settings:privacy-microphone"},
             {"camera", L"ms-settings:privacy-webcam"},
             {"notifications", L"ms-settings:notifications"},
             {"Camera", std::nullopt},  // matched exactly
             {"webcam", std::nullopt},
             {"", std::nullopt},
         }) {
        started.clear();
        if (auto page = platform::media_settings_page(c.kind))
            pages->open(*page);
        EXPECT_EQ(started, c.address ? std::vector<std::wstring>{*c.address} : std::vector<std::wstring>{})
            << c.kind;
    }

    // Whatever reaches the opener, only the table's pages are started.
    started.clear();
    for (std::string_view other : {"calc.exe", "ms-settings:privacy-webcam calc", "https://example.com/"})
        pages->open(other);
    EXPECT_TRUE(started.empty());
}

TEST(WindowsPlatform, InstallsEveryService) {
    core::FakeClock clock;
    core::Runtime runtime;
    shell::headless::HeadlessApp app(clock, runtime, shell::AppConfig{}, shell::headless::HeadlessOptions{});
    platform::install_all(app);

    auto* store = app.try_state<platform::CredentialStoreState>();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(dynamic_cast<platform::UnavailableCredentialStore*>(store->store.get()), nullptr);
    auto* probe = app.try_state<platform::ForegroundProbeState>();
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(dynamic_cast<platform::UnavailableForegroundProbe*>(probe->probe.get()), nullptr);
    auto* idle = app.try_state<platform::InputIdleState>();
    ASSERT_NE(idle, nullptr);
    EXPECT_TRUE(idle->source->idle_milliseconds().ok());
    auto* pages = app.try_state<platform::SettingsPagesState>();
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(dynamic_cast<platform::NoSettingsPages*>(pages->pages.get()), nullptr);
}

}  // namespace
