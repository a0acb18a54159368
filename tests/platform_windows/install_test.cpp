// The program installs every platform service it links; a Windows build must find the Win32 ones.
#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/runtime.h"
#include "platform/credential_store.h"
#include "platform/foreground.h"
#include "platform/input_idle.h"
#include "platform/registry.h"
#include "platform/settings_pages.h"
#include "platform/unavailable_credential_store.h"
#include "shell/headless/headless_app.h"

namespace {

TEST(WindowsPlatform, InstallsEveryService) {
    core::FakeClock clock;
    core::Runtime runtime;
    shell::headless::HeadlessApp app(clock, runtime, shell::AppConfig{}, shell::headless::HeadlessOptions{});
    // Installs whatever services this build links. On Windows, each state looked up below must
    // then hold a real Win32 implementation.
    platform::install_all(app);

    auto* store = app.try_state<platform::CredentialStoreState>();
    ASSERT_NE(store, nullptr);
    // A null dynamic_cast proves the store is some class other than UnavailableCredentialStore.
    // The probe and the settings pages get the same check.
    EXPECT_EQ(dynamic_cast<platform::UnavailableCredentialStore*>(store->store.get()), nullptr);
    auto* probe = app.try_state<platform::ForegroundProbeState>();
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(dynamic_cast<platform::UnavailableForegroundProbe*>(probe->probe.get()), nullptr);
    auto* idle = app.try_state<platform::InputIdleState>();
    ASSERT_NE(idle, nullptr);
    // Idle input has no unavailable class to compare against here, so the test asks the installed
    // source for a reading and requires it to succeed.
    EXPECT_TRUE(idle->source->idle_milliseconds().ok());
    auto* pages = app.try_state<platform::SettingsPagesState>();
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(dynamic_cast<platform::NoSettingsPages*>(pages->pages.get()), nullptr);
}

}  // namespace
