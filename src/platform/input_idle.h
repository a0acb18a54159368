#pragma once
#include <cstdint>
#include <memory>

#include "core/result.h"

namespace platform {

// How long the user has given no keyboard or mouse input.
class InputIdle {
public:
    virtual ~InputIdle() = default;
    // Milliseconds since the last input, or the platform's error text. Calls are quick; they may run
    // on any thread, one at a time per source.
    virtual core::Result<std::uint64_t> idle_milliseconds() = 0;
};

// The managed state through which the program reaches the idle source.
struct InputIdleState {
    std::shared_ptr<InputIdle> source;
};

// Where input cannot be observed (no display): every read fails.
class UnavailableInputIdle final : public InputIdle {
public:
    static constexpr const char* kText = "input idle time is not available on this desktop";
    core::Result<std::uint64_t> idle_milliseconds() override { return core::fail(kText); }
};

}  // namespace platform
