/*
 * Checks the Win32 idle reading in two ways. The first is the pure helper that subtracts the last
 * input tick from the current tick, including when the 32-bit millisecond counter wrapped between
 * the two readings. The second is one live reading taken from the running system.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/windows/win32_input_idle.h"

namespace {

TEST(Win32InputIdle, CountsAcrossTheTickCountWrap) {
    constexpr std::uint32_t kMax = 0xFFFFFFFF;
    struct Case {
        std::uint32_t now;
        std::uint32_t last_input;
        std::uint32_t idle;
    };
    for (const Case& c : {
             // These wrap cases hold only if the difference is taken modulo 2^32. 0 minus kMax
             // gives 1, and 599,000 minus (kMax - 999) gives 599,000 + 1,000 = 600,000.
             Case{5'000, 1'000, 4'000},
             Case{1'000, 1'000, 0},
             Case{0, kMax, 1},                    // one millisecond across the wrap
             Case{599'000, kMax - 999, 600'000},  // ten minutes across the wrap
             Case{kMax, 0, kMax},
         })
        EXPECT_EQ(platform::win32::idle_milliseconds_between(c.now, c.last_input), c.idle)
            << c.now << " - " << c.last_input;
}

TEST(Win32InputIdle, ReadsTheSystemsLastInput) {
    auto idle = platform::win32::make_input_idle()->idle_milliseconds();
    ASSERT_TRUE(idle.ok()) << idle.error();
    // The live reading must stay below 2^32, the widest span two 32-bit tick values can have.
    EXPECT_LT(*idle, std::uint64_t{1} << 32);
}

}  // namespace
