#include <gtest/gtest.h>

#include "auth/token.h"
#include "activity/activity_sync.h"
#include "activity/tracker.h"
#include "activity_fixture.h"
#include "core/log.h"

using activity::PostKind;
using activity::PostOutcome;
using namespace std::chrono_literals;
using testing_support::ActivityFixture;

namespace {

class ActivitySync : public ::testing::Test {
protected:
    struct Post {
        std::string url;
        std::string body;
        core::Duration at;  // since the test began
    };

    ActivitySync()
        : fx([this](shell::headless::HeadlessApp& app) {
              app.manage<activity::SyncTransport>(activity::SyncTransport{
                  [this](const std::string& url, const std::string&, const std::string& body) {
                      PostOutcome outcome;
                      std::function<void()> during;
                      {
                          std::lock_guard lock(mutex);
                          posts.push_back({url, body, fx.f.clock().now() - t0});
                          outcome = url.ends_with("/heartbeat") ? heartbeat : PostOutcome{PostKind::Ok, {}};
                          if (!url.ends_with("/heartbeat"))
                              during = std::exchange(during_upload, {});
                      }
                      if (during)
                          during();
                      return outcome;
                  }});
          }) {
        t0 = fx.f.clock().now();
        EXPECT_TRUE(fx.credentials->write(auth::kAuthTokenTarget, "tok").ok());
    }

    void add_entry(const std::string& id) {
        activity::OpenSpan span;
        span.id = id;
        span.app_name = "code";
        span.title = "x";
        span.started_at = activity::utc(fx.f.clock().wall_now());
        auto c = activity::open_task_connection(fx.db_path());
        ASSERT_TRUE(activity::insert_entry(*c, activity::build_activity_entry(span, {"s1", "t1", ""},
                                                                              span.started_at + 5s))
                        .ok());
    }

    void start() {
        ASSERT_TRUE(fx.f.call("start_activity_sync", {{"workspaceId", "w1"}, {"projectId", "p1"}}).ok);
    }

    // "heartbeat@60" or "upload@300"
    std::vector<std::string> timeline() {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        for (const Post& p : posts) {
            out.push_back(std::string(p.url.ends_with("/heartbeat") ? "heartbeat" : "upload") + "@" +
                          std::to_string(std::chrono::duration_cast<std::chrono::seconds>(p.at).count()));
        }
        return out;
    }

    std::mutex mutex;
    std::vector<Post> posts;
    PostOutcome heartbeat{PostKind::Ok, {}};
    std::function<void()> during_upload;
    core::log::Capture log;
    ActivityFixture fx;
    core::Instant t0;
};

}  // namespace

TEST_F(ActivitySync, HeartbeatEveryMinuteAndAPassEveryFiveMinutes) {
    add_entry("e1");
    start();
    fx.settle(1);
    EXPECT_TRUE(log.contains("Activity sync: started (workspace=w1, project=p1)"));
    fx.f.clock().advance(10s);
    add_entry("e2");
    for (int i = 0; i < 5; ++i)
        fx.step(i == 0 ? 50s : 60s, 1);
    EXPECT_EQ(timeline(), (std::vector<std::string>{"heartbeat@0", "upload@0", "heartbeat@60", "heartbeat@120",
                                                   "heartbeat@180", "heartbeat@240", "heartbeat@300", "upload@300"}));
    EXPECT_EQ(posts[0].url, "http://127.0.0.1:9/api/workspaces/w1/time/timer/heartbeat");
    EXPECT_EQ(posts[0].body, "{}");
    EXPECT_EQ(posts[1].url, "http://127.0.0.1:9/api/workspaces/w1/time/sessions/s1/entries");
    EXPECT_TRUE(fx.rows().empty());

    // A stop during the wait: two seconds' grace, one more pass, then the end.
    add_entry("e3");
    ASSERT_TRUE(fx.f.call("stop_activity_sync").ok);
    fx.settle(1);
    EXPECT_EQ(fx.rows().size(), 1u) << "nothing is sent before the grace ends";
    fx.f.clock().advance(2s);
    fx.wait_for_tasks();
    EXPECT_EQ(timeline().back(), "upload@302");
    EXPECT_TRUE(fx.rows().empty());
    EXPECT_TRUE(log.contains("Activity sync: stopped"));
}

TEST_F(ActivitySync, NoTokenSkipsRoundsUntilOneIsStored) {
    ASSERT_TRUE(fx.credentials->remove(auth::kAuthTokenTarget).ok());
    start();
    fx.settle(1);
    EXPECT_TRUE(log.contains("Activity sync: no auth token \u2014 skipping pass"));
    fx.credentials->fail_reads("keyring locked");
    fx.step(60s, 1);
    EXPECT_TRUE(log.contains("Activity sync: failed to read auth token: keyring locked"));
    EXPECT_TRUE(timeline().empty());
    fx.credentials->fail_reads(std::nullopt);
    ASSERT_TRUE(fx.credentials->write(auth::kAuthTokenTarget, "tok").ok());
    heartbeat = {PostKind::Transient, "HTTP 500 Internal Server Error: boom"};
    add_entry("e1");
    fx.step(60s, 1);
    EXPECT_EQ(timeline(), (std::vector<std::string>{"heartbeat@120", "upload@120"})) << "the first round with a token passes";
    EXPECT_TRUE(log.contains("Activity sync: heartbeat failed: HTTP 500 Internal Server Error: boom"));
}

TEST_F(ActivitySync, AStopDuringAPassEndsTheLoopAtOnce) {
    add_entry("e1");
    during_upload = [this] { ASSERT_TRUE(activity::stop_activity_sync(fx.f.app().state<activity::ActivitySyncState>()).ok()); };
    start();
    fx.wait_for_tasks();
    EXPECT_EQ(timeline(), (std::vector<std::string>{"heartbeat@0", "upload@0"})) << "no grace, no last pass";
    EXPECT_TRUE(log.contains("Activity sync: stopped"));
}

TEST_F(ActivitySync, RestartLetsTheOldLoopFinishBesideTheNewOne) {
    EXPECT_TRUE(fx.f.call("stop_activity_sync").ok) << "stopping before any start is fine";
    EXPECT_TRUE(log.lines().empty());
    start();
    fx.settle(1);
    add_entry("e1");
    ASSERT_TRUE(fx.f.call("start_activity_sync", {{"workspaceId", "w2"}, {"projectId", "p2"}}).ok);
    fx.settle(2);  // the new loop waits its minute, the old one its grace
    fx.f.clock().advance(2s);
    fx.wait_for_tasks(1);
    std::size_t started = 0, stopped = 0;
    for (const auto& line : log.lines()) {
        started += line.text.starts_with("Activity sync: started");
        stopped += line.text == "Activity sync: stopped";
    }
    EXPECT_EQ(started, 2u);
    EXPECT_EQ(stopped, 1u);
    EXPECT_TRUE(fx.rows().empty());
    ASSERT_TRUE(fx.f.call("stop_activity_sync").ok);
    fx.settle(1);
    fx.f.clock().advance(2s);
    fx.wait_for_tasks();
}

TEST_F(ActivitySync, PoisonedStateAnswersTheLockError) {
    fx.f.app().state<activity::ActivitySyncState>().stop_signal.poison();
    EXPECT_EQ(fx.f.call("stop_activity_sync").error, "poisoned lock: another task failed inside");
    EXPECT_EQ(fx.f.call("start_activity_sync", {{"workspaceId", "w1"}, {"projectId", "p1"}}).error,
              "poisoned lock: another task failed inside");
}
