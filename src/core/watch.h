/*
 * Shares one value between a channel's senders and receivers through a reference-counted Shared
 * block guarded by its mutex. Each send stores the value and bumps a version, and each receiver
 * remembers the last version it reported, so poll reports news once. Waiters added through attach
 * are woken on every send and when the last sender goes. Moved-from senders and receivers hold no
 * block and do nothing when destroyed.
 */
#pragma once
#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "core/waitable.h"

namespace core {

// A single-value broadcast cell. A send wakes every receiver; dropping the last sender closes the
// channel (which also wakes them); a send when every receiver is gone is ignored.
template <class T>
class Watch {
    struct Shared {
        std::mutex mutex;
        T value;
        // Starts at 0, the same as a new receiver's seen version, so the initial value is not
        // reported as a send.
        std::uint64_t version = 0;
        // Both counts start at 1 for the pair that channel makes; senders cannot be copied, so the
        // sender count only ever falls.
        int senders = 1;
        int receivers = 1;
        std::vector<Waiter*> waiters;

        void wake_all() {
            for (Waiter* w : waiters)
                w->wake();
        }
    };

public:
    class Sender {
    public:
        Sender(Sender&& other) noexcept : m_shared(std::move(other.m_shared)) {}
        Sender& operator=(Sender&& other) noexcept {
            if (this != &other) {
                // The old channel is released first, so its sender count drops and its receivers
                // can learn of the close.
                release();
                m_shared = std::move(other.m_shared);
            }
            return *this;
        }
        Sender(const Sender&) = delete;
        Sender& operator=(const Sender&) = delete;
        ~Sender() { release(); }

        // False (and nothing stored) when no receiver is left.
        bool send(T value) {
            std::lock_guard lock(m_shared->mutex);
            if (m_shared->receivers == 0)
                return false;
            m_shared->value = std::move(value);
            ++m_shared->version;
            m_shared->wake_all();
            return true;
        }
        bool has_receivers() const {
            std::lock_guard lock(m_shared->mutex);
            return m_shared->receivers > 0;
        }

    private:
        friend class Watch;
        explicit Sender(std::shared_ptr<Shared> s) : m_shared(std::move(s)) {}
        void release() {
            if (!m_shared)
                return;
            std::lock_guard lock(m_shared->mutex);
            if (--m_shared->senders == 0)
                m_shared->wake_all();
        }
        std::shared_ptr<Shared> m_shared;
    };

    class Receiver final : public Waitable {
    public:
        // The copy counts as one more receiver and starts from the original's seen version, so
        // values the original already saw are not new to it.
        Receiver(const Receiver& other) : m_shared(other.m_shared) {
            std::lock_guard lock(m_shared->mutex);
            ++m_shared->receivers;
            m_seen = other.m_seen;
        }
        Receiver(Receiver&& other) noexcept : m_shared(std::move(other.m_shared)), m_seen(other.m_seen) {}
        Receiver& operator=(const Receiver&) = delete;
        Receiver& operator=(Receiver&&) = delete;
        ~Receiver() override {
            if (!m_shared)
                return;
            std::lock_guard lock(m_shared->mutex);
            --m_shared->receivers;
        }

        T get() const {
            std::lock_guard lock(m_shared->mutex);
            return m_shared->value;
        }
        bool closed() const {
            std::lock_guard lock(m_shared->mutex);
            return m_shared->senders == 0;
        }
        // A value was sent since this receiver last looked, or the channel closed.
        bool poll() override {
            std::lock_guard lock(m_shared->mutex);
            if (m_shared->senders == 0)
                return true;
            // After two sends the version is 2 and m_seen is 0: this poll answers true and sets
            // m_seen to 2, so the next answers false, and values sent in between are not reported
            // one by one.
            if (m_shared->version == m_seen)
                return false;
            m_seen = m_shared->version;
            return true;
        }
        void attach(Waiter* waiter) override {
            std::lock_guard lock(m_shared->mutex);
            m_shared->waiters.push_back(waiter);
            // A waiter that attaches after a send or close is woken at once, so news that arrived
            // before it joined is not missed.
            if (m_shared->senders == 0 || m_shared->version != m_seen)
                waiter->wake();
        }
        void detach(Waiter* waiter) override {
            std::lock_guard lock(m_shared->mutex);
            std::erase(m_shared->waiters, waiter);
        }

    private:
        friend class Watch;
        explicit Receiver(std::shared_ptr<Shared> s) : m_shared(std::move(s)) {}
        std::shared_ptr<Shared> m_shared;
        std::uint64_t m_seen = 0;
    };

    static std::pair<Sender, Receiver> channel(T initial) {
        auto shared = std::make_shared<Shared>();
        shared->value = std::move(initial);
        return {Sender(shared), Receiver(shared)};
    }
};

}  // namespace core
