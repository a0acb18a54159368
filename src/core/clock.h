#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <vector>

#include "core/waitable.h"

namespace core {

using Instant = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;
using Duration = std::chrono::steady_clock::duration;

// Every wait of the program goes through a Clock, so tests can run minutes of behaviour in
// milliseconds with FakeClock.
class Clock {
public:
    virtual ~Clock() = default;

    virtual WallTime wall_now() = 0;
    virtual Instant now() = 0;

    // Waits until `deadline` or until one of `events` fires. Answers the index of the event that
    // fired, or none when the deadline came first. Throws TaskCancelled when the runtime shuts down.
    std::optional<std::size_t> wait_until(Instant deadline, std::initializer_list<Waitable*> events = {});
    std::optional<std::size_t> wait_for(Duration d, std::initializer_list<Waitable*> events = {}) {
        return wait_until(now() + d, events);
    }
    // Waits without a deadline for one of `events`.
    std::size_t wait(std::initializer_list<Waitable*> events);
    void sleep_for(Duration d) { (void)wait_for(d, {}); }

protected:
    friend class Waiter;
    // Blocks until the waiter is woken or the deadline passes.
    virtual void park(Waiter& waiter, std::optional<Instant> deadline) = 0;
    virtual void on_woken() {}

private:
    std::optional<std::size_t> wait_impl(std::optional<Instant> deadline, std::initializer_list<Waitable*> events);
};

class RealClock final : public Clock {
public:
    WallTime wall_now() override { return std::chrono::system_clock::now(); }
    Instant now() override { return std::chrono::steady_clock::now(); }

protected:
    void park(Waiter& waiter, std::optional<Instant> deadline) override;
};

// Virtual wall and monotonic time that move only when a test advances them.
class FakeClock final : public Clock {
public:
    explicit FakeClock(WallTime start = WallTime(std::chrono::seconds(1'800'000'000)));

    WallTime wall_now() override;
    Instant now() override;

    // Moves both clocks forward and wakes every wait whose deadline has come.
    void advance(Duration d);
    // Moves only the wall clock (the user changed the system time, or the machine slept).
    void set_wall(WallTime t);
    // Number of threads parked in a wait right now.
    std::size_t parked();
    // Blocks (in real time, at most `limit`) until at least `n` threads are parked; false on time-out.
    bool wait_for_parked(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10));
    // advance(d), then wait until `n` threads are parked again.
    bool advance_and_settle(Duration d, std::size_t n);

protected:
    void park(Waiter& waiter, std::optional<Instant> deadline) override;
    void on_woken() override;

private:
    struct Sleeper {
        Waiter* waiter;
        std::optional<Instant> deadline;
    };
    std::size_t parked_locked() const;

    std::recursive_mutex m_mutex;
    std::condition_variable_any m_cv;
    WallTime m_wall;
    Instant m_now;
    std::vector<Sleeper> m_sleepers;
};

}  // namespace core
