#include "core/runtime.h"

#include <exception>

#include "core/log.h"

namespace core {
namespace {

auto runtime_log() { return log::get("app_lib::runtime"); }

// Makes clock waits on this thread end when the runtime shuts down.
class CancellationScope {
public:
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

}  // namespace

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
        std::lock_guard lock(m_mutex);
        *done = true;
    });
}

void Runtime::reap_finished_locked() {
    for (auto it = m_tasks.begin(); it != m_tasks.end();) {
        if (*it->done) {
            it->thread.join();
            it = m_tasks.erase(it);
        } else {
            ++it;
        }
    }
}

void Runtime::post(std::function<void()> job) {
    std::lock_guard lock(m_mutex);
    if (m_stopping)
        return;
    m_jobs.push_back(std::move(job));
    if (m_idle_workers == 0 && m_workers.size() < m_max_workers)
        m_workers.emplace_back(&Runtime::worker_main, this, Watch<bool>::Receiver(*m_shutdown_rx));
    m_cv.notify_one();
}

void Runtime::worker_main(Watch<bool>::Receiver cancel) {
    CancellationScope scope(&cancel);
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_idle_workers;
        m_cv.wait(lock, [&] { return m_stopping || !m_jobs.empty(); });
        --m_idle_workers;
        if (m_jobs.empty())
            return;
        auto job = std::move(m_jobs.front());
        m_jobs.pop_front();
        ++m_busy_workers;
        lock.unlock();
        run_guarded("worker job", job);
        job = nullptr;
        lock.lock();
        --m_busy_workers;
        if (m_busy_workers == 0 && m_jobs.empty())
            m_idle_cv.notify_all();
    }
}

void Runtime::shutdown() {
    std::list<Task> tasks;
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_stopping = true;
        m_shutdown_tx.reset();  // closing the channel cancels every clock wait
        tasks.swap(m_tasks);
        workers.swap(m_workers);
    }
    m_cv.notify_all();
    for (Task& t : tasks)
        if (t.thread.joinable())
            t.thread.join();
    for (std::thread& w : workers)
        w.join();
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
    m_idle_cv.wait(lock, [&] { return m_jobs.empty() && m_busy_workers == 0; });
}

}  // namespace core
