/*
 * Implements the waits of Clock. wait_impl adds the calling thread's cancellation event to the
 * caller's events, attaches one Waiter to all of them, parks it through the clock, then polls the
 * events in order to name the one that fired. RealClock parks on the waiter's condition variable
 * with a real deadline. FakeClock only records the waiter as a sleeper and leaves its deadline to
 * advance, which wakes due sleepers; it signals its own condition variable whenever the number
 * parked changes, so tests can wait for threads to settle.
 */
#include "core/clock.h"

#include <algorithm>
#include <vector>

namespace core {

Waitable*& current_cancellation() {
    // One slot per thread; null means waits on this thread cannot be cancelled.
    thread_local Waitable* cancellation = nullptr;
    return cancellation;
}

void Waiter::wake() {
    // A second wake does nothing. The flag is set under the waiter's mutex, so a thread between
    // checking it and sleeping cannot miss the notify.
    if (m_woken.load())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_woken.store(true);
    }
    m_cv.notify_all();
    // Lets FakeClock wake wait_for_parked so it recounts the parked threads.
    if (m_clock)
        m_clock->on_woken();
}

std::optional<std::size_t> Clock::wait_until(Instant deadline, std::initializer_list<Waitable*> events) {
    return wait_impl(deadline, events);
}

std::size_t Clock::wait(std::initializer_list<Waitable*> events) {
    for (;;) {
        // Without a deadline, a wake with no event polling true gives none, and the loop simply
        // waits again.
        if (auto fired = wait_impl(std::nullopt, events))
            return *fired;
    }
}

std::optional<std::size_t> Clock::wait_impl(std::optional<Instant> deadline,
                                            std::initializer_list<Waitable*> events) {
    std::vector<Waitable*> all(events);
    Waitable* cancel = current_cancellation();
    if (cancel)
        all.push_back(cancel);

    Waiter waiter;
    waiter.m_clock = this;
    for (Waitable* e : all)
        e->attach(&waiter);
    // An event already set when attached wakes the waiter at once, so parking is skipped.
    if (!waiter.woken())
        park(waiter, deadline);
    for (Waitable* e : all)
        e->detach(&waiter);

    // The first event that polls true wins, so a lower index takes precedence when several fired.
    // The cancellation sits last and throws only when none of the caller's events is set.
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i]->poll()) {
            if (all[i] == cancel && i == events.size())
                throw TaskCancelled{};
            return i;
        }
    }
    return std::nullopt;
}

void RealClock::park(Waiter& waiter, std::optional<Instant> deadline) {
    std::unique_lock lock(waiter.m_mutex);
    auto woken = [&] { return waiter.m_woken.load(); };
    if (deadline)
        waiter.m_cv.wait_until(lock, *deadline, woken);
    else
        waiter.m_cv.wait(lock, woken);
}

// Monotonic time starts 1,000 hours past the steady clock's epoch, whatever the wall start.
FakeClock::FakeClock(WallTime start) : m_wall(start), m_now(Instant(std::chrono::hours(1000))) {}

WallTime FakeClock::wall_now() {
    std::lock_guard lock(m_mutex);
    return m_wall;
}

Instant FakeClock::now() {
    std::lock_guard lock(m_mutex);
    return m_now;
}

void FakeClock::advance(Duration d) {
    std::lock_guard lock(m_mutex);
    m_now += d;
    m_wall += std::chrono::duration_cast<WallTime::duration>(d);
    // Runs with m_mutex held; wake re-enters it through on_woken, which the recursive mutex
    // allows. Waits without a deadline are never woken here.
    for (const Sleeper& s : m_sleepers) {
        if (s.deadline && *s.deadline <= m_now)
            s.waiter->wake();
    }
}

void FakeClock::set_wall(WallTime t) {
    std::lock_guard lock(m_mutex);
    m_wall = t;
}

std::size_t FakeClock::parked_locked() const {
    // A sleeper stays listed until its own thread erases it, so woken ones are left out of the
    // count.
    return static_cast<std::size_t>(
        std::count_if(m_sleepers.begin(), m_sleepers.end(), [](const Sleeper& s) { return !s.waiter->woken(); }));
}

std::size_t FakeClock::parked() {
    std::lock_guard lock(m_mutex);
    return parked_locked();
}

bool FakeClock::wait_for_parked(std::size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, limit, [&] { return parked_locked() >= n; });
}

// For example, advance(5 s) wakes a thread due at +5 s; with n = 1 this returns true once that
// thread has parked again, or false after 10 s of real time.
bool FakeClock::advance_and_settle(Duration d, std::size_t n) {
    advance(d);
    return wait_for_parked(n);
}

void FakeClock::park(Waiter& waiter, std::optional<Instant> deadline) {
    {
        std::lock_guard lock(m_mutex);
        // A deadline already reached returns without registering, so fake time never has to move
        // for it.
        if (deadline && *deadline <= m_now)
            return;
        m_sleepers.push_back({&waiter, deadline});
    }
    // Tells wait_for_parked that the count has grown.
    m_cv.notify_all();
    {
        std::unique_lock lock(waiter.m_mutex);
        // Only a wake ends this wait: the deadline is acted on by advance, never by real time.
        waiter.m_cv.wait(lock, [&] { return waiter.m_woken.load(); });
    }
    std::lock_guard lock(m_mutex);
    std::erase_if(m_sleepers, [&](const Sleeper& s) { return s.waiter == &waiter; });
}

void FakeClock::on_woken() {
    std::lock_guard lock(m_mutex);
    m_cv.notify_all();
}

}  // namespace core
