#pragma once
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace core {

class Clock;
class Waitable;

// Thrown out of a clock wait when the task's runtime shuts down; the runtime catches it.
struct TaskCancelled {};

// The shutdown signal of the runtime task or worker running on this thread (null elsewhere).
Waitable*& current_cancellation();

// One waiting thread. Event sources wake it; clocks park it until it is woken or a deadline passes.
class Waiter {
public:
    void wake();
    bool woken() const { return m_woken.load(); }

private:
    friend class Clock;
    friend class RealClock;
    friend class FakeClock;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::atomic<bool> m_woken{false};
    Clock* m_clock = nullptr;
};

// Something a clock wait can also wake on: a stop signal, a wake-up notifier.
class Waitable {
public:
    virtual ~Waitable() = default;
    // True when a wait on it would end at once; consumes the event where the kind keeps one.
    virtual bool poll() = 0;
    virtual void attach(Waiter* waiter) = 0;
    virtual void detach(Waiter* waiter) = 0;
};

}  // namespace core
