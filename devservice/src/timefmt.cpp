/*
 * Converts between TimePoint and the text forms the service uses, all in UTC. Formatting goes
 * through strftime for RFC 3339 timestamps, HTTP dates and plain dates. A hand-written RFC 3339
 * parser accepts fractional seconds and numeric offsets. The parser and is_date both read digit
 * runs at set positions through digits, which refuses to read past the end.
 */
#include "timefmt.h"

#include <cctype>
#include <cstdio>
#include <ctime>

namespace devservice {
namespace {

std::tm utc_tm(TimePoint at) {
    const std::time_t t = Clock::to_time_t(at);
    std::tm tm{};
    // The POSIX gmtime_r fills a caller-owned tm, so concurrent requests do not share static
    // storage.
    gmtime_r(&t, &tm);
    return tm;
}

std::string format(TimePoint at, const char* pattern) {
    const std::tm tm = utc_tm(at);
    char buffer[64];
    // strftime returns 0 when the result does not fit, which gives an empty string. The patterns
    // here stay far below 64 bytes.
    const std::size_t n = std::strftime(buffer, sizeof buffer, pattern, &tm);
    return {buffer, n};
}

// On success, out holds the run as a number: "0912" gives 912. On failure, out may hold a partial
// value.
bool digits(std::string_view text, std::size_t pos, std::size_t count, int& out) {
    if (pos + count > text.size())
        return false;
    out = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

std::string rfc3339(TimePoint at) {
    return format(at, "%Y-%m-%dT%H:%M:%S+00:00");
}

std::string http_date(TimePoint at) {
    return format(at, "%a, %d %b %Y %H:%M:%S GMT");
}

std::string utc_date(TimePoint at) {
    return format(at, "%Y-%m-%d");
}

bool is_date(std::string_view text) {
    int year = 0, month = 0, day = 0;
    // Shape and value ranges only: exactly ten characters, dashes at 4 and 7, month 1 to 12, day 1
    // to 31.
    return text.size() == 10 && digits(text, 0, 4, year) && text[4] == '-' && digits(text, 5, 2, month) &&
           text[7] == '-' && digits(text, 8, 2, day) && month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

std::optional<TimePoint> parse_rfc3339(std::string_view text) {
    int year, month, day, hour, minute, second;
    // digits checks bounds itself. A size of at least 20 makes the reads at 10, 13 and 16 valid
    // and leaves room for one zone character after the seconds.
    if (!digits(text, 0, 4, year) || text.size() < 20 || text[4] != '-' || !digits(text, 5, 2, month) ||
        text[7] != '-' || !digits(text, 8, 2, day) ||
        (text[10] != 'T' && text[10] != 't' && text[10] != ' ') || !digits(text, 11, 2, hour) ||
        text[13] != ':' || !digits(text, 14, 2, minute) || text[16] != ':' || !digits(text, 17, 2, second))
        return std::nullopt;
    std::size_t pos = 19;
    std::int64_t nanos = 0;
    if (pos < text.size() && text[pos] == '.') {
        std::int64_t scale = 100'000'000;
        ++pos;
        const std::size_t start = pos;
        for (; pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])); ++pos) {
            // Each digit is weighted one place lower: ".250" gives 200,000,000 + 50,000,000 + 0
            // ns. After nine digits the scale is 0, so further digits are read but add nothing.
            nanos += (text[pos] - '0') * scale;
            scale /= 10;
        }
        // A dot with no digits after it is refused.
        if (pos == start)
            return std::nullopt;
    }
    int offset_minutes = 0;
    if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
        ++pos;
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        int oh = 0, om = 0;
        if (!digits(text, pos + 1, 2, oh) || pos + 3 >= text.size() || text[pos + 3] != ':' ||
            !digits(text, pos + 4, 2, om))
            return std::nullopt;
        // "+05:30" gives 330 minutes and "-05:30" gives -330.
        offset_minutes = (oh * 60 + om) * (text[pos] == '-' ? -1 : 1);
        pos += 6;
    } else {
        return std::nullopt;
    }
    // Nothing may follow the zone. Second 60 is accepted for a leap second.
    if (pos != text.size() || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
        second > 60)
        return std::nullopt;
    const auto days = std::chrono::sys_days{std::chrono::year{year} / month / day};
    // Subtracting the offset turns local time into UTC: 10:00+02:00 becomes 08:00. A negative
    // minute count is fine for chrono arithmetic.
    const auto at = days + std::chrono::hours{hour} + std::chrono::minutes{minute - offset_minutes} +
                    std::chrono::seconds{second};
    return std::chrono::time_point_cast<Clock::duration>(at + std::chrono::nanoseconds{nanos});
}

std::int64_t whole_seconds(TimePoint from, TimePoint to) {
    // duration_cast truncates toward zero: 1.9 s gives 1 and -1.9 s gives -1.
    return std::chrono::duration_cast<std::chrono::seconds>(to - from).count();
}

}  // namespace devservice
