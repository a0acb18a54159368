#include "platform/fake/input_idle_fake.h"

namespace platform::fake {

FakeInputIdle::FakeInputIdle(core::Clock& clock) : m_clock(clock), m_last_input(clock.now()) {}

core::Result<std::uint64_t> FakeInputIdle::idle_milliseconds() {
    std::lock_guard lock(m_mutex);
    if (!m_failure.empty())
        return core::fail(m_failure);
    auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.now() - m_last_input).count();
    return static_cast<std::uint64_t>(idle < 0 ? 0 : idle);
}

void FakeInputIdle::touch() {
    set_idle(core::Duration::zero());
}

void FakeInputIdle::set_idle(core::Duration idle) {
    std::lock_guard lock(m_mutex);
    m_last_input = m_clock.now() - idle;
}

void FakeInputIdle::fail_with(std::string text) {
    std::lock_guard lock(m_mutex);
    m_failure = std::move(text);
}

}  // namespace platform::fake
