#pragma once
#include <atomic>
#include <exception>
#include <mutex>
#include <string_view>
#include <utility>

#include "core/result.h"

namespace core {

inline constexpr std::string_view kPoisonedLock = "poisoned lock: another task failed inside";

// A value behind a mutex that becomes poisoned for good when an exception escapes while it is held,
// so later users learn that the value may be half-updated instead of trusting it.
template <class T>
class Guarded {
public:
    class Guard {
    public:
        Guard(Guard&&) noexcept = default;
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (m_lock.owns_lock() && std::uncaught_exceptions() > m_exceptions_at_entry)
                m_owner->m_poisoned.store(true);
        }
        T& operator*() const { return m_owner->m_value; }
        T* operator->() const { return &m_owner->m_value; }

    private:
        friend class Guarded;
        explicit Guard(Guarded& owner)
            : m_owner(&owner), m_lock(owner.m_mutex), m_exceptions_at_entry(std::uncaught_exceptions()) {}
        Guarded* m_owner;
        std::unique_lock<std::mutex> m_lock;
        int m_exceptions_at_entry;
    };

    Guarded() = default;
    template <class... Args>
    explicit Guarded(std::in_place_t, Args&&... args) : m_value(std::forward<Args>(args)...) {}

    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    // The guard, or the poisoned-lock error.
    Result<Guard> lock() {
        Guard guard(*this);
        if (m_poisoned.load())
            return fail(std::string(kPoisonedLock));
        return Result<Guard>(std::move(guard));
    }

    bool poisoned() const { return m_poisoned.load(); }
    // Marks the lock as left by a failed holder; for tests of the poisoned paths.
    void poison() { m_poisoned.store(true); }

private:
    std::mutex m_mutex;
    std::atomic<bool> m_poisoned{false};
    T m_value{};
};

}  // namespace core
