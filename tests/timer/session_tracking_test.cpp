/*
 * Tests the session-tracking commands and helpers on a headless app fixture whose credential store
 * is an in-memory fake, installed by the fixture's setup callback. The fixture reads the tracked
 * record straight from SessionState and sends start_session_tracking with an optional sessionId.
 * It can also plant stop channels in the tracker and activity-sync states, so a test can see
 * whether ending a session told both loops to stop. The tests cover when a start keeps or replaces
 * the record, ending by session id, poisoned locks, the recording-consent flag and the outcomes of
 * reading the auth token.
 */
#include <gtest/gtest.h>

#include "activity/activity_sync.h"
#include "activity/tracker.h"
#include "auth/token.h"
#include "core/log.h"
#include "platform/fake/memory_credential_store.h"
#include "support/app_fixture.h"
#include "timer/session_tracking.h"

using namespace std::chrono_literals;
using session::TrackedSession;
using testing_support::AppFixture;

namespace {

class SessionTracking : public ::testing::Test {
protected:
    // credentials is declared before f, so members are built in that order and the store already
    // exists whenever f's setup callback runs.
    SessionTracking()
        : credentials(std::make_shared<platform::fake::MemoryCredentialStore>()),
          f([this](shell::headless::HeadlessApp& app) {
              app.manage<platform::CredentialStoreState>(platform::CredentialStoreState{credentials});
          }) {}

    std::optional<TrackedSession> tracked() {
        // Copies the record out while the lock is held, so later calls do not change the returned
        // value; empty when nothing is tracked.
        return **f.app().state<session::SessionState>().session.lock();
    }

    shell::Answer track(const char* workspace, std::optional<const char*> session) {
        core::json::Ordered args = {{"workspaceId", workspace}};
        // Without a session the sessionId key is left out of the arguments entirely rather than
        // sent as null.
        if (session)
            args["sessionId"] = *session;
        return f.call("start_session_tracking", args);
    }

    // Stop signals of both loops, as a running loop would see them.
    struct Loops {
        activity::StopReceiver tracker;
        activity::StopReceiver sync;
    };
    // Each channel starts at false, so a receiver's get() turning true shows that the code under
    // test sent stop. The tracker is also marked running, so a test can check that ending clears
    // it.
    Loops fake_running_loops() {
        auto [tracker_tx, tracker_rx] = activity::StopSignal::channel(false);
        auto [sync_tx, sync_rx] = activity::StopSignal::channel(false);
        auto& tracker = f.app().state<activity::TrackerState>();
        **tracker.running.lock() = true;
        **tracker.stop_signal.lock() = std::move(tracker_tx);
        **f.app().state<activity::ActivitySyncState>().stop_signal.lock() = std::move(sync_tx);
        return {std::move(tracker_rx), std::move(sync_rx)};
    }

    std::shared_ptr<platform::fake::MemoryCredentialStore> credentials;
    AppFixture f;
};

}  // namespace

TEST_F(SessionTracking, StartKeepsTheSameSessionAndReplacesAnother) {
    ASSERT_TRUE(track("W1", "S1").ok);
    auto first = tracked();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->workspace_id, "W1");
    EXPECT_EQ(first->session_id, "S1");
    // A freshly started session begins tracking at its own start time.
    EXPECT_EQ(first->started_at, first->tracked_since);

    f.clock().advance(5s);
    ASSERT_TRUE(track("W1", "S1").ok);
    // The same workspace and session 5 s later keep the record, so started_at is unchanged.
    EXPECT_EQ(tracked()->started_at, first->started_at) << "unchanged: times kept";

    struct Step {
        const char* workspace;
        std::optional<const char*> session;
        bool replaced;
    } steps[] = {
        {"W2", "S1", true},  // same id in another workspace is another session
        {"W2", "S2", true},
        {"W2", std::nullopt, true},   // an id, then none
        {"W2", std::nullopt, false},  // none and none are equal
    };
    // Each step moves the clock 5 s before starting, so a replaced record always has a later
    // started_at than the one before it.
    for (const Step& s : steps) {
        auto before = tracked();
        f.clock().advance(5s);
        ASSERT_TRUE(track(s.workspace, s.session).ok);
        auto after = tracked();
        EXPECT_EQ(after->started_at != before->started_at, s.replaced) << s.workspace;
        EXPECT_EQ(after->workspace_id, s.workspace);
        EXPECT_EQ(after->session_id, s.session ? std::optional<std::string>(*s.session) : std::nullopt);
    }

    // A sessionId that is not a string is refused.
    EXPECT_FALSE(f.call("start_session_tracking", {{"workspaceId", "W"}, {"sessionId", 7}}).ok);
    EXPECT_TRUE(f.call("end_session_tracking").ok);
    EXPECT_FALSE(tracked());
    EXPECT_TRUE(f.call("end_session_tracking").ok) << "nothing tracked is fine";

    // A poisoned record: the session in it no longer counts, starting fails, ending still answers.
    ASSERT_TRUE(track("W1", "S1").ok);
    ASSERT_TRUE(timer::is_current_session(f.app(), "S1"));
    f.app().state<session::SessionState>().session.poison();
    EXPECT_FALSE(timer::is_current_session(f.app(), "S1"));
    // The poisoned lock surfaces as this exact error text in the answer.
    EXPECT_EQ(track("W1", "S2").error, "poisoned lock: another task failed inside");
    EXPECT_TRUE(f.call("end_session_tracking").ok);
}

TEST_F(SessionTracking, EndIfCurrentStopsTheLoopsOnlyForThatSession) {
    auto loops = fake_running_loops();
    auto& state = f.app().state<session::SessionState>();
    using timer::WhenNone;

    EXPECT_FALSE(timer::is_current_session(f.app(), std::nullopt)) << "nothing tracked";
    // With nothing tracked and WhenNone::Ignore, nothing is ended and false comes back.
    EXPECT_FALSE(timer::end_session_if_current(state, "S1", WhenNone::Ignore, f.app()));

    ASSERT_TRUE(track("W1", "S2").ok);
    EXPECT_TRUE(timer::is_current_session(f.app(), "S2"));
    // A different id never ends the session, even with StopLoops; the loops are not told.
    EXPECT_FALSE(timer::end_session_if_current(state, "S1", WhenNone::StopLoops, f.app()));
    EXPECT_FALSE(loops.tracker.get());
    EXPECT_TRUE(tracked());

    // A matching id ends the session and stops both loops, clearing the tracker's running flag,
    // even under WhenNone::Ignore.
    EXPECT_TRUE(timer::end_session_if_current(state, "S2", WhenNone::Ignore, f.app()));
    EXPECT_FALSE(tracked());
    EXPECT_TRUE(loops.tracker.get());
    EXPECT_TRUE(loops.sync.get());
    EXPECT_FALSE(**f.app().state<activity::TrackerState>().running.lock());

    auto again = fake_running_loops();
    // With nothing tracked and no id, StopLoops still stops both loops and reports true.
    EXPECT_TRUE(timer::end_session_if_current(state, std::nullopt, WhenNone::StopLoops, f.app()));
    EXPECT_TRUE(again.tracker.get());
    EXPECT_TRUE(again.sync.get());

    // A poisoned tracker lock is skipped; the sync is still told.
    auto third = fake_running_loops();
    f.app().state<activity::TrackerState>().stop_signal.poison();
    timer::stop_background_loops(f.app());
    EXPECT_FALSE(third.tracker.get());
    EXPECT_TRUE(third.sync.get());
}

TEST_F(SessionTracking, RecordingConsentFlag) {
    EXPECT_TRUE(f.call("set_recording_allowed", {{"allowed", true}}).ok);
    EXPECT_TRUE(session::RECORDING_ALLOWED.load());
    // The string "false" is not a boolean, so the call fails.
    EXPECT_FALSE(f.call("set_recording_allowed", {{"allowed", "false"}}).ok);
    EXPECT_TRUE(session::RECORDING_ALLOWED.load()) << "a bad argument changes nothing";
    session::clear_recording_consent();
    EXPECT_FALSE(session::RECORDING_ALLOWED.load());
}

TEST_F(SessionTracking, ReadAuthTokenOutcomes) {
    core::log::Capture log;
    using auth::TokenStatus;
    EXPECT_EQ(auth::read_auth_token(f.app()).status, TokenStatus::Missing);
    ASSERT_TRUE(credentials->write(auth::kAuthTokenTarget, "").ok());
    // An empty stored token counts as Missing, like no entry at all, and neither case writes a log
    // line.
    EXPECT_EQ(auth::read_auth_token(f.app()).status, TokenStatus::Missing);
    EXPECT_TRUE(log.lines().empty());
    ASSERT_TRUE(credentials->write(auth::kAuthTokenTarget, "tok-5e3f9a").ok());
    auto token = auth::read_auth_token(f.app());
    EXPECT_EQ(token.status, TokenStatus::Present);
    EXPECT_EQ(token.token, "tok-5e3f9a");
    // A failing store gives Unreadable and exactly one log line, under the session command target,
    // carrying the store's message.
    credentials->fail_reads("keyring locked");
    EXPECT_EQ(auth::read_auth_token(f.app()).status, TokenStatus::Unreadable);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].target, "app_lib::commands::session");
    EXPECT_EQ(log.lines()[0].text, "Failed to read auth token: keyring locked");
    // Nothing that was logged, a successful read included, carries the token.
    EXPECT_FALSE(log.contains("tok-5e3f9a"));
}
