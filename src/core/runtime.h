#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include "core/clock.h"
#include "core/notify.h"
#include "core/watch.h"

namespace core {

// Runs the program's background work: named long-lived tasks (each on a thread of its own, since
// they spend their lives in clock waits) and a growing pool of workers for asynchronous commands and
// blocking work. Shutdown cancels every clock wait inside them and joins every thread.
//
// The pool's cap counts only workers that work: one waiting on the network (see OffPoolWait) hands
// its place to a new worker for as long as it waits, so slow requests never hold quick commands back.
// Workers beyond the cap end once their job is done.
class Runtime {
public:
    explicit Runtime(std::size_t max_workers = 16);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Starts a named task. An exception that escapes it is logged; cancellation ends it quietly.
    void spawn(std::string name, std::function<void()> body);
    // Queues a job on the worker pool (jobs may block).
    void post(std::function<void()> job);

    // Cancels waits, lets running work end and joins every thread. Idempotent.
    void shutdown();
    bool shutting_down() const;

    // Number of tasks that have not finished yet.
    std::size_t live_tasks();
    // Blocks until no job is queued or running on the pool (tests).
    void wait_pool_idle();

private:
    friend class OffPoolWait;
    struct Task {
        std::string name;
        std::thread thread;
        std::shared_ptr<bool> done;
    };
    void worker_main(Watch<bool>::Receiver cancel, std::shared_ptr<bool> done);
    void reap_finished_locked();
    void add_worker_locked();
    std::size_t working_workers_locked() const {
        return m_workers.size() - m_retired_workers - m_waiting_off_pool;
    }
    void leave_pool();
    void rejoin_pool();

    const std::size_t m_max_workers;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::condition_variable m_idle_cv;
    std::deque<std::function<void()>> m_jobs;
    std::list<Task> m_workers;
    std::size_t m_idle_workers = 0;
    std::size_t m_busy_workers = 0;
    std::size_t m_waiting_off_pool = 0;  // workers inside an OffPoolWait
    std::size_t m_retired_workers = 0;   // ended, not joined yet
    std::list<Task> m_tasks;
    bool m_stopping = false;
    std::optional<Watch<bool>::Sender> m_shutdown_tx;
    std::optional<Watch<bool>::Receiver> m_shutdown_rx;
};

// Marks a wait on something outside the program (a network request) on the calling thread. On a
// worker of a runtime's pool the worker stops counting against the pool's cap until the wait ends;
// anywhere else it does nothing.
class OffPoolWait {
public:
    OffPoolWait();
    ~OffPoolWait();
    OffPoolWait(const OffPoolWait&) = delete;
    OffPoolWait& operator=(const OffPoolWait&) = delete;

private:
    Runtime* m_runtime;
};

// Waits, as an OffPoolWait and without a deadline, until `event` fires. Throws TaskCancelled when the
// calling thread's runtime shuts down first. This is how a pool job waits for other jobs: a worker
// that waited while holding its place could leave no place for the jobs it waits for.
void wait_off_pool(Waitable& event);

namespace detail {

// What a piece of work run off the pool answers, once its thread has finished it.
template <class T>
struct OffPoolOutcome {
    using Value = std::conditional_t<std::is_void_v<T>, bool, T>;
    std::mutex mutex;
    std::optional<Value> value;
    std::exception_ptr error;
    Notify done;

    T take() {
        std::lock_guard lock(mutex);
        if (error)
            std::rethrow_exception(error);
        if constexpr (!std::is_void_v<T>)
            return std::move(*value);
    }
};

// Starts `work` on a detached thread that fills in the shared outcome.
template <class F>
std::shared_ptr<OffPoolOutcome<std::invoke_result_t<F&>>> start_off_pool(F work) {
    using T = std::invoke_result_t<F&>;
    using Outcome = OffPoolOutcome<T>;
    auto outcome = std::make_shared<Outcome>();
    std::thread([outcome, work = std::move(work)]() mutable {
        std::optional<typename Outcome::Value> value;
        std::exception_ptr error;
        try {
            if constexpr (std::is_void_v<T>) {
                work();
                value.emplace(true);
            } else {
                value.emplace(work());
            }
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard lock(outcome->mutex);
            outcome->value = std::move(value);
            outcome->error = error;
        }
        outcome->done.notify_one();
    }).detach();
    return outcome;
}

}  // namespace detail

// Runs `work` on a thread of its own and answers what it answers (or rethrows what it throws), waiting
// with wait_off_pool. When the runtime shuts down first the wait ends with TaskCancelled and `work` is
// left to finish alone, so it must own everything it touches: a call that may never come back (a
// keyring waiting on an unlock prompt) then cannot hold up the end of the program.
template <class F>
std::invoke_result_t<F&> run_off_pool(F work) {
    auto outcome = detail::start_off_pool(std::move(work));
    wait_off_pool(outcome->done);
    return outcome->take();
}

// As run_off_pool, but waits on `clock` no later than `deadline`: nothing when the deadline comes first,
// and `work` is then left to finish alone.
template <class F>
std::optional<std::invoke_result_t<F&>> run_off_pool_until(Clock& clock, Instant deadline, F work) {
    static_assert(!std::is_void_v<std::invoke_result_t<F&>>,
                  "the answer tells whether the work ended in time");
    auto outcome = detail::start_off_pool(std::move(work));
    {
        OffPoolWait off_pool;
        if (!clock.wait_until(deadline, {&outcome->done}))
            return std::nullopt;
    }
    return outcome->take();
}

}  // namespace core
