/*
 * Checks the Windows settings-page opener, built with an injected launcher that records each
 * address instead of starting it. Known media kinds map through media_settings_page to fixed
 * addresses, and the opener must start exactly those. Anything else handed straight to open must
 * start nothing, however close it comes to a real page.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/windows/shell_settings_pages.h"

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
        // Kinds are matched case-sensitively. An unknown kind yields no page, so open is never
        // called and started stays empty for that row.
        if (auto page = platform::media_settings_page(c.kind))
            pages->open(*page);
        EXPECT_EQ(started, c.address ? std::vector<std::wstring>{*c.address} : std::vector<std::wstring>{})
            << c.kind;
    }

    // Whatever reaches the opener, only the table's pages are started.
    started.clear();
    // These inputs bypass media_settings_page, so only the opener's own table check can keep them
    // from reaching the launcher.
    for (std::string_view other : {"calc.exe", "ms-settings:privacy-webcam calc", "https://example.com/"})
        pages->open(other);
    EXPECT_TRUE(started.empty());
}

}  // namespace
