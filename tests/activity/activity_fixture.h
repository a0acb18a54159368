#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "activity/activity_sync.h"
#include "activity/store.h"
#include "platform/credential_store.h"
#include "platform/fake/foreground_fake.h"
#include "platform/fake/memory_credential_store.h"
#include "support/app_fixture.h"
#include "timer/session_tracking.h"

namespace testing_support {

// The program with a scripted foreground window and credential store, and helpers to read the
// store and drive the background loops on the fake clock.
class ActivityFixture {
public:
    explicit ActivityFixture(AppFixture::BeforeStart extra = {})
        : probe(std::make_shared<platform::fake::FakeForegroundProbe>()),
          credentials(std::make_shared<platform::fake::MemoryCredentialStore>()),
          f([this, extra](shell::headless::HeadlessApp& app) {
              app.manage<platform::ForegroundProbeState>(platform::ForegroundProbeState{probe});
              app.manage<platform::CredentialStoreState>(platform::CredentialStoreState{credentials});
              if (extra)
                  extra(app);
          }) {
        baseline = f.clock().parked();
    }

    std::string db_path() { return *activity::database_path(f.app().state<activity::DbState>()); }

    std::vector<activity::ActivityEntry> rows() {
        auto connection = activity::open_task_connection(db_path());
        EXPECT_TRUE(connection.ok());
        auto loaded = activity::get_unsynced_entries(*connection, 1'000'000);
        EXPECT_TRUE(loaded.ok());
        return loaded ? loaded->entries : std::vector<activity::ActivityEntry>{};
    }

    void sql(const char* text) {
        auto connection = activity::open_task_connection(db_path());
        ASSERT_TRUE(connection.ok());
        ASSERT_TRUE(connection->execute(text).ok()) << text;
    }

    // Waits until `loops` background loops are parked in their waits.
    void settle(std::size_t loops) { ASSERT_TRUE(f.clock().wait_for_parked(baseline + loops)); }
    void step(std::chrono::seconds d, std::size_t loops) {
        ASSERT_TRUE(f.clock().advance_and_settle(d, baseline + loops));
    }
    // Waits (in real time) until the loops have ended; `left` counts besides the loops that run
    // for the program's whole life.
    void wait_for_tasks(std::size_t left = 0) {
        left += AppFixture::kStartupLoops;
        for (int i = 0; i < 2000 && f.app().runtime().live_tasks() > left; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_LE(f.app().runtime().live_tasks(), left);
    }

    std::shared_ptr<platform::fake::FakeForegroundProbe> probe;
    std::shared_ptr<platform::fake::MemoryCredentialStore> credentials;
    AppFixture f;
    std::size_t baseline = 0;
};

}  // namespace testing_support
