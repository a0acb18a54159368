/*
 * Runs named tasks on threads of their own and queued jobs on a bounded worker pool, with the
 * shared state guarded by one mutex. Each thread gets a receiver of a shared shutdown watch as its
 * cancellation, and shutdown drops the sender, refuses new work and joins every thread. Finished
 * threads are joined by the next spawn or post, or by shutdown. A pool worker blocked on a long
 * wait can step aside through OffPoolWait so that another worker takes its place.
 */
#include "core/runtime.h"

#include <exception>

#include "core/clock.h"
#include "core/log.h"

namespace core {
namespace {

auto runtime_log() { return log::get("app_lib::runtime"); }

// Makes clock waits on this thread end when the runtime shuts down.
class CancellationScope {
public:
    // Restores the previous pointer on exit, so scopes nest.
    explicit CancellationScope(Waitable* w) : m_prev(current_cancellation()) { current_cancellation() = w; }
    ~CancellationScope() { current_cancellation() = m_prev; }

private:
    Waitable* m_prev;
};

void run_guarded(const std::string& name, const std::function<void()>& body) {
    try {
        body();
    } catch (const TaskCancelled&) {
    } catch (const std::exception& e) {
        runtime_log()->error("task {} failed: {}", name, e.what());
    } catch (...) {
        runtime_log()->error("task {} failed", name);
    }
}

// The runtime whose pool the calling thread works in, if any.
thread_local Runtime* t_pool = nullptr;

}  // namespace

// A limit of 0 is raised to 1, since post could never start a worker against a limit of 0.
Runtime::Runtime(std::size_t max_workers) : m_max_workers(max_workers == 0 ? 1 : max_workers) {
    auto [tx, rx] = Watch<bool>::channel(false);
    m_shutdown_tx.emplace(std::move(tx));
    m_shutdown_rx.emplace(std::move(rx));
}

Runtime::~Runtime() { shutdown(); }

void Runtime::spawn(std::string name, std::function<void()> body) {
    std::lock_guard lock(m_mutex);
    if (m_stopping)
        return;
    reap_finished_locked();
    auto done = std::make_shared<bool>(false);
    Watch<bool>::Receiver cancel(*m_shutdown_rx);
    Task& task = m_tasks.emplace_back(Task{name, {}, done});
    task.thread = std::thread([this, name = std::move(name), body = std::move(body), done,
                               cancel = std::move(cancel)]() mutable {
        {
            CancellationScope scope(&cancel);
            run_guarded(name, body);
        }
        // done is set under m_mutex after the cancellation scope has ended; the thread is joined
        // later by reap_finished_locked or shutdown.
        std::lock_guard lock(m_mutex);
        *done = true;
    });
}

void Runtime::reap_finished_locked() {
    for (std::list<Task>* list : {&m_tasks, &m_workers}) {
        for (auto it = list->begin(); it != list->end();) {
            if (*it->done) {
                // done was set under the mutex held here, so the thread has already let go of the
                // lock and is only returning.
                it->thread.join();
                if (list == &m_workers)
                    --m_retired_workers;
                it = list->erase(it);
            } else {
                ++it;
            }
        }
    }
}

void Runtime::add_worker_locked() {
    auto done = std::make_shared<bool>(false);
    Task& worker = m_workers.emplace_back(Task{"worker", {}, done});
    worker.thread = std::thread(&Runtime::worker_main, this, Watch<bool>::Receiver(*m_shutdown_rx), done);
}

void Runtime::post(std::function<void()> job) {
    std::lock_guard lock(m_mutex);
    if (m_stopping)
        return;
    reap_finished_locked();
    m_jobs.push_back(std::move(job));
    // A new worker starts only when none is idle and the pool is under its limit; otherwise
    // notify_one wakes an idle one.
    if (m_idle_workers == 0 && working_workers_locked() < m_max_workers)
        add_worker_locked();
    m_cv.notify_one();
}

void Runtime::worker_main(Watch<bool>::Receiver cancel, std::shared_ptr<bool> done) {
    CancellationScope scope(&cancel);
    t_pool = this;
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_idle_workers;
        m_cv.wait(lock, [&] { return m_stopping || !m_jobs.empty(); });
        --m_idle_workers;
        // The wait predicate stays true while jobs remain, so after shutdown the workers drain the
        // queue before they exit.
        if (m_jobs.empty())
            return;
        auto job = std::move(m_jobs.front());
        m_jobs.pop_front();
        ++m_busy_workers;
        lock.unlock();
        run_guarded("worker job", job);
        // Destroys the job's captures before the lock is taken again, so their destructors do not
        // run under m_mutex.
        job = nullptr;
        lock.lock();
        --m_busy_workers;
        if (m_busy_workers == 0 && m_jobs.empty())
            m_idle_cv.notify_all();
        // Back from a long wait into a pool that filled up meanwhile: this one is surplus.
        if (!m_stopping && working_workers_locked() > m_max_workers) {
            ++m_retired_workers;
            *done = true;
            return;
        }
    }
}

void Runtime::leave_pool() {
    std::lock_guard lock(m_mutex);
    // Stepping off lets a queued job get a fresh worker when no one is idle and the limit allows
    // it, so a long wait does not hold the queue back.
    ++m_waiting_off_pool;
    if (!m_stopping && !m_jobs.empty() && m_idle_workers == 0 && working_workers_locked() < m_max_workers)
        add_worker_locked();
}

void Runtime::rejoin_pool() {
    std::lock_guard lock(m_mutex);
    --m_waiting_off_pool;
}

OffPoolWait::OffPoolWait() : m_runtime(t_pool) {
    // t_pool is set only in worker_main, so outside a pool worker this does nothing.
    if (m_runtime)
        m_runtime->leave_pool();
}

OffPoolWait::~OffPoolWait() {
    if (m_runtime)
        m_runtime->rejoin_pool();
}

void wait_off_pool(Waitable& event) {
    OffPoolWait off_pool;
    // No deadline, so no time is read: a real clock parks the thread without a test's fake clock
    // counting it among the waits it steps.
    RealClock clock;
    (void)clock.wait({&event});
}

void Runtime::shutdown() {
    std::list<Task> tasks;
    std::list<Task> workers;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_stopping = true;
        m_shutdown_tx.reset();  // closing the channel cancels every clock wait
        // The lists are moved out so the joins below run without m_mutex, which each finishing
        // thread needs in order to set done.
        tasks.swap(m_tasks);
        workers.swap(m_workers);
    }
    m_cv.notify_all();
    for (Task& t : tasks)
        if (t.thread.joinable())
            t.thread.join();
    for (Task& w : workers)
        w.thread.join();
}

bool Runtime::shutting_down() const {
    std::lock_guard lock(const_cast<std::mutex&>(m_mutex));
    return m_stopping;
}

std::size_t Runtime::live_tasks() {
    std::lock_guard lock(m_mutex);
    std::size_t n = 0;
    for (const Task& t : m_tasks)
        n += *t.done ? 0 : 1;
    return n;
}

void Runtime::wait_pool_idle() {
    std::unique_lock lock(m_mutex);
    // Woken by a worker that finds no job queued and none busy.
    m_idle_cv.wait(lock, [&] { return m_jobs.empty() && m_busy_workers == 0; });
}

}  // namespace core
