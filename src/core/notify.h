#pragma once
#include <algorithm>
#include <mutex>
#include <vector>

#include "core/waitable.h"

namespace core {

// A wake-up that is never lost: a notify with nobody waiting keeps one permit for the next wait.
class Notify final : public Waitable {
public:
    void notify_one() {
        std::lock_guard lock(m_mutex);
        m_permit = true;
        for (Waiter* w : m_waiters)
            w->wake();
    }

    bool poll() override {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_permit, false);
    }
    void attach(Waiter* waiter) override {
        std::lock_guard lock(m_mutex);
        m_waiters.push_back(waiter);
        if (m_permit)
            waiter->wake();
    }
    void detach(Waiter* waiter) override {
        std::lock_guard lock(m_mutex);
        std::erase(m_waiters, waiter);
    }

private:
    std::mutex m_mutex;
    bool m_permit = false;
    std::vector<Waiter*> m_waiters;
};

}  // namespace core
