/*
 * Converts instants to and from text. A small Scanner cursor drives both parsers: parse_rfc3339
 * reads a fixed layout, and parse_rfc2822 reads a looser one with comments and white space between
 * tokens. Both build the date with make_date, check the clock fields with valid_time and leave the
 * offset and the range check to to_utc. format_rfc3339 writes the UTC form, while local_date_text
 * and local_midnight go through the C library's local time, so they follow the process's time
 * zone.
 */
#include "core/time_text.h"

#include <array>
#include <cstdio>
#include <ctime>

#include "core/utf8.h"

namespace core {

using namespace std::chrono;

namespace {

// A cursor over the text being parsed; every reader answers false and leaves the position
// unspecified when the text does not match.
class Scanner {
public:
    explicit Scanner(std::string_view text) : m_text(text) {}

    bool at_end() const { return m_pos == m_text.size(); }
    // Answers '\0' at the end, so no digit, letter or separator test can match past the text.
    char peek() const { return at_end() ? '\0' : m_text[m_pos]; }

    bool take(char c) {
        if (peek() != c) {
            return false;
        }
        ++m_pos;
        return true;
    }

    bool take_any_of(std::string_view set) {
        if (at_end() || set.find(peek()) == std::string_view::npos) {
            return false;
        }
        ++m_pos;
        return true;
    }

    // Exactly `count` ASCII digits.
    bool digits(int count, int& out) {
        // What follows is not looked at: on "20245" digits(4) answers 2024 and leaves the 5 for
        // the next reader.
        int value = 0;
        for (int i = 0; i < count; ++i) {
            if (!is_digit(peek())) {
                return false;
            }
            value = value * 10 + (m_text[m_pos++] - '0');
        }
        out = value;
        return true;
    }

    // Between `min` and `max` ASCII digits, as many as there are.
    bool digits_between(int min, int max, int& out, int& count) {
        // Fails when yet another digit follows the maximum, so a five-digit year is refused rather
        // than split. `count` reports how many digits were read, which the obsolete-year rule in
        // parse_rfc2822 needs.
        int value = 0;
        count = 0;
        while (count < max && is_digit(peek())) {
            value = value * 10 + (m_text[m_pos++] - '0');
            ++count;
        }
        out = value;
        return count >= min && !is_digit(peek());
    }

    // A run of ASCII letters.
    std::string_view word() {
        const size_t start = m_pos;
        while (!at_end() && is_alpha(peek())) {
            ++m_pos;
        }
        return m_text.substr(start, m_pos - start);
    }

    // Folding white space and comments, as RFC 2822 allows between tokens.
    void skip_cfws() {
        while (!at_end()) {
            const char c = peek();
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                ++m_pos;
            } else if (c == '(') {
                // Comments nest: depth counts open parentheses, and the comment ends when it drops
                // back to zero. A backslash escapes the next character, so "\)" does not close
                // one. An unclosed comment swallows the rest of the text.
                int depth = 0;
                while (!at_end()) {
                    const char d = m_text[m_pos++];
                    if (d == '\\' && !at_end()) {
                        ++m_pos;
                    } else if (d == '(') {
                        ++depth;
                    } else if (d == ')' && --depth == 0) {
                        break;
                    }
                }
            } else {
                return;
            }
        }
    }

    static bool is_digit(char c) { return c >= '0' && c <= '9'; }
    static bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

private:
    std::string_view m_text;
    size_t m_pos = 0;
};

std::optional<sys_days> make_date(int y, int m, int d) {
    // ok() rejects dates that do not exist, so 2023-02-29 or April 31 answers none.
    const year_month_day ymd{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
    if (!ymd.ok()) {
        return std::nullopt;
    }
    return sys_days{ymd};
}

// Nanoseconds in 64 bits reach from 1677 to 2262; an instant outside that cannot be answered.
std::optional<UtcTime> to_utc(sys_days date, int h, int mi, int sec, long long nanos, int offset_minutes) {
    // Subtracting the offset turns local wall time into UTC: 09:00 at +01:00 is 08:00 UTC.
    const sys_seconds secs = date + hours{h} + minutes{mi} + seconds{sec} - minutes{offset_minutes};
    // The bounds are whole seconds and strict, so adding less than a second of nanoseconds
    // afterward stays in range.
    if (secs <= floor<seconds>(UtcTime::min()) || secs >= floor<seconds>(UtcTime::max())) {
        return std::nullopt;
    }
    return UtcTime{secs} + nanoseconds{nanos};
}

bool valid_time(int h, int m, int s) {
    return h >= 0 && h <= 23 && m >= 0 && m <= 59 && s >= 0 && s <= 59;
}

// A name's index plus one is its month number.
constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                      "jul", "aug", "sep", "oct", "nov", "dec"};
// The order matches weekday::c_encoding, with Sunday as 0, which parse_rfc2822 compares against.
constexpr std::array<std::string_view, 7> kWeekdays = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};

// The zone names RFC 2822 keeps for old mail, as minutes east of UTC.
std::optional<int> named_zone_offset(std::string_view name) {
    struct Zone {
        std::string_view name;
        int minutes;
    };
    static constexpr std::array<Zone, 11> kZones = {{{"ut", 0},
                                                     {"utc", 0},
                                                     {"gmt", 0},
                                                     {"est", -5 * 60},
                                                     {"edt", -4 * 60},
                                                     {"cst", -6 * 60},
                                                     {"cdt", -5 * 60},
                                                     {"mst", -7 * 60},
                                                     {"mdt", -6 * 60},
                                                     {"pst", -8 * 60},
                                                     {"pdt", -7 * 60}}};
    for (const Zone& zone : kZones) {
        if (ascii_iequals(zone.name, name)) {
            return zone.minutes;
        }
    }
    // Single-letter military zones: RFC 2822 says their meaning is unknown, to be read as UTC.
    if (name.size() == 1 && ascii_lower(name[0]) != 'j') {
        return 0;
    }
    return std::nullopt;
}

}  // namespace

std::string format_rfc3339(UtcTime t) {
    // Splits the instant into its calendar day and the time within that day; floor keeps instants
    // before 1970 on the right day.
    const sys_days day = floor<days>(t);
    const year_month_day ymd{day};
    const hh_mm_ss<nanoseconds> tod{t - day};
    const long long nanos = tod.subseconds().count();

    char buf[64];
    int len = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                            static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                            static_cast<int>(tod.hours().count()), static_cast<int>(tod.minutes().count()),
                            static_cast<int>(tod.seconds().count()));
    // Trailing zeros are dropped in groups of three: 250000000 ns prints ".250", 250500000 ns
    // prints ".250500" and 1 ns prints ".000000001".
    if (nanos != 0) {
        if (nanos % 1'000'000 == 0) {
            len += std::snprintf(buf + len, sizeof buf - len, ".%03lld", nanos / 1'000'000);
        } else if (nanos % 1'000 == 0) {
            len += std::snprintf(buf + len, sizeof buf - len, ".%06lld", nanos / 1'000);
        } else {
            len += std::snprintf(buf + len, sizeof buf - len, ".%09lld", nanos);
        }
    }
    std::string out(buf, static_cast<size_t>(len));
    out += "+00:00";
    return out;
}

std::optional<UtcTime> parse_rfc3339(std::string_view text) {
    Scanner s(text);
    int y, mo, d, h, mi, sec;
    // Each field needs exactly its width, so "2024-3-01" fails.
    if (!s.digits(4, y) || !s.take('-') || !s.digits(2, mo) || !s.take('-') || !s.digits(2, d) ||
        !s.take_any_of("Tt ") || !s.digits(2, h) || !s.take(':') || !s.digits(2, mi) || !s.take(':') ||
        !s.digits(2, sec) || !valid_time(h, mi, sec)) {
        return std::nullopt;
    }
    const auto date = make_date(y, mo, d);
    if (!date) {
        return std::nullopt;
    }

    long long nanos = 0;
    // Each digit adds its value times a falling scale: ".25" gives 2×100000000 + 5×10000000 =
    // 250000000 ns. From the tenth digit on the scale is 0, so later digits are read but add
    // nothing.
    if (s.take('.')) {
        int count = 0;
        long long scale = 100'000'000;
        while (Scanner::is_digit(s.peek())) {
            const int digit = s.peek() - '0';
            s.take(s.peek());
            nanos += digit * scale;
            scale /= 10;
            ++count;
        }
        if (count == 0) {
            return std::nullopt;
        }
    }

    int offset_minutes = 0;
    if (!s.take_any_of("Zz")) {
        // The sign is read before take_any_of moves past it.
        const char sign = s.peek();
        int oh, om;
        if (!s.take_any_of("+-") || !s.digits(2, oh) || !s.take(':') || !s.digits(2, om) || oh > 23 ||
            om > 59) {
            return std::nullopt;
        }
        // "-05:30" gives -330 minutes, which to_utc subtracts, adding five and a half hours.
        offset_minutes = (sign == '-' ? -1 : 1) * (oh * 60 + om);
    }
    if (!s.at_end()) {
        return std::nullopt;
    }
    return to_utc(*date, h, mi, sec, nanos, offset_minutes);
}

std::optional<UtcTime> parse_rfc2822(std::string_view text) {
    Scanner s(text);
    s.skip_cfws();

    std::optional<unsigned> day_of_week;
    // A leading letter means a weekday name, which must then be followed by a comma; a date may
    // also start directly with its day number.
    if (Scanner::is_alpha(s.peek())) {
        const std::string_view name = s.word();
        for (unsigned i = 0; i < kWeekdays.size(); ++i) {
            if (ascii_iequals(name, kWeekdays[i])) {
                day_of_week = i;
            }
        }
        s.skip_cfws();
        if (!day_of_week || !s.take(',')) {
            return std::nullopt;
        }
        s.skip_cfws();
    }

    int d, count;
    if (!s.digits_between(1, 2, d, count)) {
        return std::nullopt;
    }
    s.skip_cfws();
    const std::string_view month_name = s.word();
    int mo = 0;
    for (size_t i = 0; i < kMonths.size(); ++i) {
        if (ascii_iequals(month_name, kMonths[i])) {
            mo = static_cast<int>(i) + 1;
        }
    }
    if (mo == 0) {
        return std::nullopt;
    }
    s.skip_cfws();
    int y;
    if (!s.digits_between(2, 4, y, count)) {
        return std::nullopt;
    }
    // Obsolete two- and three-digit years, read the way RFC 2822 asks.
    if (count == 2) {
        // 49 becomes 2049 and 50 becomes 1950; a three-digit year such as 104 becomes 2004.
        y += y < 50 ? 2000 : 1900;
    } else if (count == 3) {
        y += 1900;
    }
    const auto date = make_date(y, mo, d);
    // A given weekday must agree with the date: "Mon, 06 Nov 1994" fails because that date is a
    // Sunday.
    if (!date || (day_of_week && weekday{*date}.c_encoding() != *day_of_week)) {
        return std::nullopt;
    }

    s.skip_cfws();
    // sec starts at 0 because the seconds field is optional.
    int h, mi, sec = 0;
    if (!s.digits(2, h)) {
        return std::nullopt;
    }
    s.skip_cfws();
    if (!s.take(':')) {
        return std::nullopt;
    }
    s.skip_cfws();
    if (!s.digits(2, mi)) {
        return std::nullopt;
    }
    s.skip_cfws();
    if (s.take(':')) {
        s.skip_cfws();
        if (!s.digits(2, sec)) {
            return std::nullopt;
        }
        s.skip_cfws();
    }
    if (!valid_time(h, mi, sec)) {
        return std::nullopt;
    }

    int offset_minutes = 0;
    const char sign = s.peek();
    if (s.take_any_of("+-")) {
        int hhmm;
        // Four digits hhmm: "+0100" is 1×60 + 0 = 60 minutes east. Minutes above 59 are refused;
        // the hours are not limited.
        if (!s.digits(4, hhmm) || hhmm % 100 > 59) {
            return std::nullopt;
        }
        offset_minutes = (sign == '-' ? -1 : 1) * (hhmm / 100 * 60 + hhmm % 100);
    } else {
        // With no zone at all, word() is empty and the parse fails.
        const auto named = named_zone_offset(s.word());
        if (!named) {
            return std::nullopt;
        }
        offset_minutes = *named;
    }
    s.skip_cfws();
    if (!s.at_end()) {
        return std::nullopt;
    }
    return to_utc(*date, h, mi, sec, 0, offset_minutes);
}

std::string local_date_text(system_clock::time_point t) {
    // Whole seconds are enough for a calendar date; localtime_r fills in the broken-down time in
    // the process's zone.
    const std::time_t secs = system_clock::to_time_t(floor<seconds>(t));
    std::tm tm{};
    localtime_r(&secs, &tm);
    char buf[32];
    const size_t len = std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return std::string(buf, len);
}

namespace {

std::tm local_tm(std::time_t secs) {
    std::tm tm{};
    localtime_r(&secs, &tm);
    return tm;
}

bool same_local_date(const std::tm& a, const std::tm& b) {
    // The year together with the day of the year names one calendar date.
    return a.tm_year == b.tm_year && a.tm_yday == b.tm_yday;
}

}  // namespace

system_clock::time_point local_midnight(system_clock::time_point t) {
    const std::time_t secs = system_clock::to_time_t(floor<seconds>(t));
    const std::tm day = local_tm(secs);
    std::tm tm = day;
    tm.tm_hour = 0;
    tm.tm_min = 0;
    tm.tm_sec = 0;
    // Let the C library decide whether DST is in force at midnight; on a day that starts with a gap it
    // moves forward to the first local time that exists.
    tm.tm_isdst = -1;
    const std::time_t guess = std::mktime(&tm);
    // mktime's answer is taken only when it is no later than `t`, shows the same date, and the
    // second before it shows another date; together these make it the first second of the day.
    if (guess != -1 && guess <= secs && same_local_date(local_tm(guess), day) &&
        !same_local_date(local_tm(guess - 1), day))
        return system_clock::from_time_t(guess);

    // Midnight came twice (a fall-back at midnight, or a zone that repeated a whole day) and the C
    // library picked the later one, or it could not answer: the day starts at the earliest second of
    // the run of seconds up to `t` that show its date.
    constexpr std::time_t kLongestDay = 3 * 24 * 3600;
    // The search keeps low on another date and high on the day's date, halving the gap until they
    // are one second apart. high then ends as the earliest second of the day.
    std::time_t low = secs - kLongestDay;  // not the day's
    std::time_t high = secs;               // the day's
    while (high - low > 1) {
        const std::time_t mid = low + (high - low) / 2;
        if (same_local_date(local_tm(mid), day))
            high = mid;
        else
            low = mid;
    }
    return system_clock::from_time_t(high);
}

}  // namespace core
