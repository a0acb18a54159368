/*
 * Tests the core concurrency primitives: FakeClock's virtual time and parked waiters, Watch
 * channels, Notify permits, the poisoning Guarded, and Runtime's pool, spawned tasks, off-pool
 * waits and shutdown. Most FakeClock steps depend on wait_for_parked. A test advances virtual time
 * only once the other thread is known to be blocked on the clock, so each advance reaches a wait
 * that has already begun.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include "core/clock.h"
#include "core/guarded.h"
#include "core/notify.h"
#include "core/runtime.h"
#include "core/watch.h"

using namespace std::chrono_literals;

TEST(FakeClock, WaitEndsOnlyWhenVirtualTimeReachesTheDeadline) {
    core::FakeClock clock;
    std::atomic<int> ticks{0};
    std::thread t([&] {
        for (int i = 0; i < 3; ++i) {
            clock.sleep_for(3s);
            ++ticks;
        }
    });
    ASSERT_TRUE(clock.wait_for_parked(1));
    // One millisecond short of the first 3s deadline.
    clock.advance(2999ms);
    // The thread is still parked, so nothing woke it early.
    ASSERT_TRUE(clock.wait_for_parked(1));
    EXPECT_EQ(ticks.load(), 0);
    // The last millisecond reaches the deadline; settle then waits until the thread parks again in
    // its next sleep.
    ASSERT_TRUE(clock.advance_and_settle(1ms, 1));
    EXPECT_EQ(ticks.load(), 1);
    ASSERT_TRUE(clock.advance_and_settle(3s, 1));
    // The third sleep ends and the thread returns, so there is no later wait to settle on.
    clock.advance(3s);
    t.join();
    EXPECT_EQ(ticks.load(), 3);
}

TEST(FakeClock, AdvanceMovesWallAndMonotonicTogether) {
    core::FakeClock clock;
    auto wall = clock.wall_now();
    auto mono = clock.now();
    clock.advance(300s);
    EXPECT_EQ(clock.wall_now() - wall, 300s);
    EXPECT_EQ(clock.now() - mono, 300s);
}

TEST(Watch, SendWakesWaiterBeforeDeadlineAndReportsWhichEventFired) {
    core::FakeClock clock;
    auto [tx, rx] = core::Watch<bool>::channel(false);
    std::optional<std::size_t> fired;
    // wait_for returns the index of the event that fired within the list, or nullopt when the
    // deadline comes first.
    std::thread t([&, &rx = rx] { fired = clock.wait_for(60s, {&rx}); });
    ASSERT_TRUE(clock.wait_for_parked(1));
    EXPECT_TRUE(tx.send(true));
    t.join();
    ASSERT_TRUE(fired.has_value());
    EXPECT_EQ(*fired, 0u);
    EXPECT_TRUE(rx.get());
    // The change was consumed: the next wait runs to its deadline.
    EXPECT_FALSE(clock.wait_for(0s, {&rx}).has_value());
}

TEST(Watch, DroppingTheSenderClosesAndSendToEndedReceiverIsIgnored) {
    core::RealClock clock;
    {
        auto [tx, rx] = core::Watch<bool>::channel(false);
        { auto gone = std::move(tx); }
        EXPECT_TRUE(rx.closed());
        // A closed channel counts as fired, so a wait with no deadline returns index 0 right away.
        EXPECT_EQ(clock.wait({&rx}), 0u);
    }
    auto [tx, rx] = core::Watch<bool>::channel(false);
    { auto gone = std::move(rx); }
    // send reports false once no receiver is left.
    EXPECT_FALSE(tx.send(true));
}

TEST(Notify, KeepsOnePermitForALaterWait) {
    core::FakeClock clock;
    core::Notify n;
    n.notify_one();
    n.notify_one();
    // Two notifications with no one waiting collapse into a single permit.
    EXPECT_EQ(clock.wait_for(10s, {&n}), std::optional<std::size_t>(0));
    EXPECT_FALSE(clock.wait_for(0s, {&n}).has_value());  // only one permit is kept
}

TEST(Guarded, ExceptionWhileHeldPoisonsForGood) {
    core::Guarded<int> g;
    {
        auto guard = g.lock();
        ASSERT_TRUE(guard.ok());
        **guard = 5;
    }
    // The throw happens while the guard is still alive, which marks the Guarded as failed.
    EXPECT_THROW(
        {
            auto guard = g.lock();
            **guard = 6;
            throw std::runtime_error("boom");
        },
        std::runtime_error);
    // Every later lock returns the error text instead of access to the value.
    auto again = g.lock();
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), "poisoned lock: another task failed inside");
}

TEST(Runtime, ShutdownCancelsClockWaitsAndRunsQueuedJobs) {
    core::FakeClock clock;
    std::atomic<bool> reached_end{false};
    std::atomic<int> jobs{0};
    {
        // Leaving this scope destroys rt, which runs the shutdown.
        core::Runtime rt(2);
        rt.spawn("forever", [&] {
            clock.sleep_for(24h);
            reached_end = true;
        });
        for (int i = 0; i < 5; ++i)
            rt.post([&] { ++jobs; });
        rt.wait_pool_idle();
        // The task must be asleep on the clock before shutdown, so the test covers cancelling a
        // wait in progress.
        ASSERT_TRUE(clock.wait_for_parked(1));
    }
    // The 24-hour sleep ended by cancellation, so the line after it never ran.
    EXPECT_FALSE(reached_end.load());
    EXPECT_EQ(jobs.load(), 5);
}

TEST(Runtime, JobsWaitingOffThePoolLeaveRoomForOthers) {
    core::Runtime rt(2);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> waiting{0};
    std::atomic<int> slow_done{0};
    for (int i = 0; i < 4; ++i) {
        rt.post([&, released] {
            // Marks the job as waiting, so it does not count against the pool's cap of two.
            core::OffPoolWait off_pool;
            ++waiting;
            released.wait();
            ++slow_done;
        });
    }
    // Four waits on a pool of two: every one of them got a worker, and a quick job still runs at once.
    std::promise<void> quick;
    auto quick_done = quick.get_future();
    rt.post([&] { quick.set_value(); });
    EXPECT_EQ(quick_done.wait_for(10s), std::future_status::ready);
    // Polls for up to 1000 × 5 ms until all four jobs are waiting.
    for (int i = 0; i < 1000 && waiting < 4; ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(waiting.load(), 4);

    // A job that blocks without saying so still counts: two of them fill the pool.
    release.set_value();
    rt.wait_pool_idle();
    EXPECT_EQ(slow_done.load(), 4);
    std::promise<void> hold;
    std::shared_future<void> held = hold.get_future().share();
    std::atomic<int> started{0};
    for (int i = 0; i < 3; ++i)
        rt.post([&, held] {
            ++started;
            held.wait();
        });
    // Gives a third job time to start if the cap were not kept.
    std::this_thread::sleep_for(100ms);
    EXPECT_LE(started.load(), 2) << "the cap still holds for work";
    hold.set_value();
    rt.wait_pool_idle();
    EXPECT_EQ(started.load(), 3);
}

TEST(Runtime, JobsThatWaitForOtherJobsOffThePoolNeverFillIt) {
    // Every place of the pool goes to a job that then waits for a job of its own, queued behind them.
    constexpr int kParents = 12;
    std::atomic<int> finished{0};
    std::promise<void> all;
    core::Runtime rt(2);
    for (int i = 0; i < kParents; ++i) {
        // Each child is queued behind all twelve parents. Without wait_off_pool, two waiting
        // parents would hold both workers and no child could ever run.
        rt.post([&] {
            auto child_done = std::make_shared<core::Notify>();
            rt.post([child_done] { child_done->notify_one(); });
            core::wait_off_pool(*child_done);
            if (++finished == kParents)
                all.set_value();
        });
    }
    EXPECT_EQ(all.get_future().wait_for(10s), std::future_status::ready) << finished.load() << " finished";
}

TEST(Runtime, RunOffPoolAnswersRethrowsAndIsLeftBehindAtShutdown) {
    EXPECT_EQ(core::run_off_pool([] { return 42; }), 42);
    EXPECT_THROW(core::run_off_pool([]() -> int { throw std::runtime_error("store"); }), std::runtime_error);

    // A call that does not come back holds up neither the pool nor the end of the runtime.
    auto stuck = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = stuck->get_future().share();
    std::promise<void> cancelled;
    auto rt = std::make_unique<core::Runtime>(1);
    rt->post([&, released] {
        try {
            // At shutdown the stuck call throws TaskCancelled; the job records it and rethrows.
            core::run_off_pool([released] { released.wait(); });
        } catch (const core::TaskCancelled&) {
            cancelled.set_value();
            throw;
        }
    });
    std::promise<void> quick;
    rt->post([&] { quick.set_value(); });
    EXPECT_EQ(quick.get_future().wait_for(10s), std::future_status::ready);
    // Reset on another thread, so a shutdown that hangs fails the test after 10 s instead of
    // hanging it.
    auto ended = std::async(std::launch::async, [&] { rt.reset(); });
    EXPECT_EQ(ended.wait_for(10s), std::future_status::ready) << "the shutdown waited for the call";
    EXPECT_EQ(cancelled.get_future().wait_for(0s), std::future_status::ready);
    // Releases the call left behind so its thread can end.
    stuck->set_value();
}

TEST(Runtime, RunOffPoolUntilGivesUpAtItsDeadlineOnTheClock) {
    core::FakeClock clock;
    const auto deadline = clock.now() + 3s;
    EXPECT_EQ(core::run_off_pool_until(clock, deadline, [] { return 42; }), 42);
    EXPECT_THROW(
        core::run_off_pool_until(clock, deadline, []() -> int { throw std::runtime_error("store"); }),
        std::runtime_error);

    auto stuck = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = stuck->get_future().share();
    auto waited = std::async(std::launch::async, [&] {
        return core::run_off_pool_until(clock, deadline, [released] {
            released.wait();
            return 1;
        });
    });
    // The destructor releases the stuck call even when an ASSERT returns early.
    struct Release {
        std::shared_ptr<std::promise<void>> stuck;
        ~Release() { stuck->set_value(); }
    } release_at_end{stuck};
    ASSERT_TRUE(clock.wait_for_parked(1));
    // One millisecond short of the deadline, the caller is still parked.
    clock.advance(3s - 1ms);
    EXPECT_EQ(clock.parked(), 1u) << "still waiting before the deadline";
    clock.advance(1ms);
    ASSERT_EQ(waited.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(waited.get(), std::nullopt) << "the deadline came first; the call is left to end alone";
}
