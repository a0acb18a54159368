#pragma once
#include <cstdint>
#include <memory>

#include "platform/input_idle.h"

namespace platform::win32 {

// The system's tick count is 32 bits of milliseconds and wraps every 2^32 ms (about 49.7 days);
// counting modulo 2^32 keeps the difference right across the wrap.
constexpr std::uint32_t idle_milliseconds_between(std::uint32_t now_tick, std::uint32_t last_input_tick) {
    return now_tick - last_input_tick;
}

// Input idle time from the last input event the system saw (GetLastInputInfo, GetTickCount).
std::shared_ptr<InputIdle> make_input_idle();

}  // namespace platform::win32
