#pragma once
#include <mutex>
#include <optional>
#include <string>

#include "core/clock.h"
#include "platform/input_idle.h"

namespace platform::fake {

// Idle time that grows with the test's clock from the last input the test made up.
class FakeInputIdle final : public InputIdle {
public:
    explicit FakeInputIdle(core::Clock& clock);
    core::Result<std::uint64_t> idle_milliseconds() override;

    // The user pressed a key now.
    void touch();
    // The last input was `idle` ago.
    void set_idle(core::Duration idle);
    // The next reads fail with this text (empty: answer normally again).
    void fail_with(std::string text);

private:
    core::Clock& m_clock;
    std::mutex m_mutex;
    core::Instant m_last_input;
    std::string m_failure;
};

}  // namespace platform::fake
