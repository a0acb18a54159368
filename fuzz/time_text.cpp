// Instants as texts: RFC 3339 from the service and the store, RFC 2822 from Date headers, and local
// calendar days.
#include <stdlib.h>
#include <time.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/time_text.h"
#include "fuzz_check.h"

namespace {

using namespace std::chrono;

// Zones whose days start with a gap or an overlap, or which skipped or repeated whole days.
constexpr std::array<const char*, 6> kZones = {"UTC0",         "America/Santiago", "Asia/Beirut",
                                               "Pacific/Apia", "America/St_Johns", "Australia/Lord_Howe"};

void use_zone(std::size_t index) {
    static std::size_t current = kZones.size();
    if (index == current)
        return;
    current = index;
    ::setenv("TZ", kZones[index], 1);
    ::tzset();
}

void check_parsed(const std::optional<core::UtcTime>& t) {
    if (!t)
        return;
    // Every instant that reads back writes out as a text that reads as the same instant.
    const std::string text = core::format_rfc3339(*t);
    const auto again = core::parse_rfc3339(text);
    FUZZ_CHECK(again && *again == *t);
    FUZZ_CHECK(core::format_rfc3339(*again) == text);
}

void check_local_day(std::int64_t seconds) {
    // Inside the years the C library and 64-bit nanoseconds both reach.
    constexpr std::int64_t kSpan = 9'000'000'000;  // about 285 years either side of 1970
    seconds %= kSpan;
    const system_clock::time_point t{duration_cast<system_clock::duration>(std::chrono::seconds(seconds))};
    const system_clock::time_point midnight = core::local_midnight(t);
    const std::string day = core::local_date_text(t);
    FUZZ_CHECK(day.size() == 10);
    FUZZ_CHECK(midnight <= t);
    // A day lasts at most 25 hours, or 48 where a zone lived a date twice (Apia in 1892).
    FUZZ_CHECK(t - midnight < hours(48));
    FUZZ_CHECK(core::local_date_text(midnight) == day);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_parsed(core::parse_rfc3339(text));
    check_parsed(core::parse_rfc2822(text));

    if (size >= 9) {
        use_zone(data[0] % kZones.size());
        std::int64_t seconds;
        std::memcpy(&seconds, data + 1, sizeof seconds);
        check_local_day(seconds);
    }
    return 0;
}
