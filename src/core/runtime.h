#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/watch.h"

namespace core {

// Runs the program's background work: named long-lived tasks (each on a thread of its own, since
// they spend their lives in clock waits) and a growing pool of workers for asynchronous commands and
// blocking work. Shutdown cancels every clock wait inside them and joins every thread.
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
    struct Task {
        std::string name;
        std::thread thread;
        std::shared_ptr<bool> done;
    };
    void worker_main(Watch<bool>::Receiver cancel);
    void reap_finished_locked();

    const std::size_t m_max_workers;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::condition_variable m_idle_cv;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_workers;
    std::size_t m_idle_workers = 0;
    std::size_t m_busy_workers = 0;
    std::list<Task> m_tasks;
    bool m_stopping = false;
    std::optional<Watch<bool>::Sender> m_shutdown_tx;
    std::optional<Watch<bool>::Receiver> m_shutdown_rx;
};

}  // namespace core
