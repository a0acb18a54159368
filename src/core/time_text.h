#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// Texts of instants: RFC 3339 in UTC, HTTP (RFC 2822) dates and local calendar dates.
namespace core {

using UtcTime = std::chrono::sys_time<std::chrono::nanoseconds>;

// "2024-03-01T09:15:00.250+00:00": the fraction has 3, 6 or 9 digits (the fewest that are exact)
// and is left out when the nanoseconds are 0. The offset is always "+00:00", never "Z".
std::string format_rfc3339(UtcTime t);

// Any RFC 3339 date-time: an offset or "Z" is required, the fraction may have any number of digits
// (digits past the ninth are dropped), "t"/"z" and a blank between date and time are accepted.
std::optional<UtcTime> parse_rfc3339(std::string_view text);

// An RFC 2822 date-time, the form of the HTTP Date header: "Sun, 06 Nov 1994 08:49:37 GMT",
// "6 Nov 1994 08:49 +0100". The day of the week is optional but must match when given.
std::optional<UtcTime> parse_rfc2822(std::string_view text);

// "%Y-%m-%d" of the instant in the local time zone (the C library's, so TZ applies).
std::string local_date_text(std::chrono::system_clock::time_point t);

// The start of the local calendar day holding the instant. Where a day starts with a DST gap, this is
// the first instant of that day that exists.
std::chrono::system_clock::time_point local_midnight(std::chrono::system_clock::time_point t);

}  // namespace core
