#include "core/time_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

using namespace std::chrono;
using core::UtcTime;

UtcTime at(int y, unsigned m, unsigned d, int h, int mi, int s, nanoseconds ns = {}) {
    return UtcTime{sys_days{year{y} / m / d}} + hours{h} + minutes{mi} + seconds{s} + ns;
}

struct ParseCase {
    const char* text;
    UtcTime expected;
};

template <size_t N>
void expect_parses(std::optional<UtcTime> (*parse)(std::string_view), const ParseCase (&cases)[N]) {
    for (const ParseCase& c : cases) {
        const auto parsed = parse(c.text);
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(*parsed, c.expected) << c.text;
    }
}

TEST(FormatRfc3339, FractionHasTheFewestExactDigitsOfThreeSixOrNine) {
    struct Case {
        nanoseconds ns;
        const char* text;
    };
    const Case cases[] = {
        {0ns, "2024-03-01T09:05:07+00:00"},
        {500ms, "2024-03-01T09:05:07.500+00:00"},
        {1ms, "2024-03-01T09:05:07.001+00:00"},
        {1us, "2024-03-01T09:05:07.000001+00:00"},
        {123'450'000ns, "2024-03-01T09:05:07.123450+00:00"},
        {1ns, "2024-03-01T09:05:07.000000001+00:00"},
        {999'999'999ns, "2024-03-01T09:05:07.999999999+00:00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(core::format_rfc3339(at(2024, 3, 1, 9, 5, 7, c.ns)), c.text) << c.ns.count();
    }
}

TEST(FormatRfc3339, InstantsBeforeTheEpochAndAtYearEdges) {
    EXPECT_EQ(core::format_rfc3339(UtcTime{-1ns}), "1969-12-31T23:59:59.999999999+00:00");
    EXPECT_EQ(core::format_rfc3339(at(2000, 2, 29, 23, 59, 59)), "2000-02-29T23:59:59+00:00");
    EXPECT_EQ(core::format_rfc3339(at(1700, 1, 1, 0, 0, 0)), "1700-01-01T00:00:00+00:00");
}

TEST(ParseRfc3339, AcceptsOffsetsFractionsAndLowerCase) {
    const ParseCase cases[] = {
        {"2024-03-01T09:05:07Z", at(2024, 3, 1, 9, 5, 7)},
        {"2024-03-01t09:05:07z", at(2024, 3, 1, 9, 5, 7)},
        {"2024-03-01 09:05:07+00:00", at(2024, 3, 1, 9, 5, 7)},
        {"2024-03-01T09:05:07-00:00", at(2024, 3, 1, 9, 5, 7)},
        {"2024-03-01T10:35:07+01:30", at(2024, 3, 1, 9, 5, 7)},
        {"2024-02-29T23:00:00-05:00", at(2024, 3, 1, 4, 0, 0)},
        {"2024-03-01T09:05:07.5Z", at(2024, 3, 1, 9, 5, 7, 500ms)},
        {"2024-03-01T09:05:07.123456789Z", at(2024, 3, 1, 9, 5, 7, 123'456'789ns)},
        // Digits past nanoseconds are dropped, not rounded.
        {"2024-03-01T09:05:07.1234567899999Z", at(2024, 3, 1, 9, 5, 7, 123'456'789ns)},
    };
    expect_parses(core::parse_rfc3339, cases);
}

TEST(ParseRfc3339, RoundTripsItsOwnFormat) {
    const UtcTime t = at(2031, 12, 31, 23, 59, 59, 120us);
    EXPECT_EQ(core::parse_rfc3339(core::format_rfc3339(t)), t);
}

TEST(ParseRfc3339, RefusesMalformedOrImpossibleTexts) {
    const char* const cases[] = {
        "",
        "2024-03-01T09:05:07",        // no offset
        "2024-03-01",                 // date alone
        "2024-03-01T09:05Z",          // no seconds
        "2024-03-01T09:05:07.Z",      // empty fraction
        "2024-03-01T09:05:07+0100",   // offset without colon
        "2024-03-01T09:05:07+24:00",  // offset out of range
        "2024-02-30T09:05:07Z",       // no such day
        "2023-02-29T09:05:07Z",       // not a leap year
        "2024-13-01T09:05:07Z",       // no such month
        "2024-03-01T24:00:00Z",       // hour out of range
        "2024-03-01T09:60:00Z",       // minute out of range
        "2024-03-01T09:05:07Z ",      // trailing text
        " 2024-03-01T09:05:07Z",      // leading text
        "2024-3-1T09:05:07Z",         // short fields
        "2024-03-01X09:05:07Z",       // wrong separator
        "Fri, 01 Mar 2024 09:05:07 GMT",
        "0001-01-01T00:00:00Z",  // before the earliest instant a UtcTime holds
        "9999-12-31T23:59:59Z",  // after the latest
    };
    for (const char* text : cases) {
        EXPECT_FALSE(core::parse_rfc3339(text).has_value()) << text;
    }
}

TEST(ParseRfc2822, ReadsHttpDatesAndNumericOffsets) {
    const ParseCase cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", at(1994, 11, 6, 8, 49, 37)},
        {"sun, 06 nov 1994 08:49:37 gmt", at(1994, 11, 6, 8, 49, 37)},
        {"06 Nov 1994 08:49:37 GMT", at(1994, 11, 6, 8, 49, 37)},
        {"Sun, 6 Nov 1994 08:49:37 UT", at(1994, 11, 6, 8, 49, 37)},
        {"Sun, 06 Nov 1994 09:49:37 +0100", at(1994, 11, 6, 8, 49, 37)},
        {"Sat, 05 Nov 1994 23:19:37 -0930", at(1994, 11, 6, 8, 49, 37)},
        {"Sun, 06 Nov 1994 03:49:37 EST", at(1994, 11, 6, 8, 49, 37)},
        {"Sun, 06 Nov 1994 00:49:37 PST", at(1994, 11, 6, 8, 49, 37)},
        {"Sun, 06 Nov 1994 08:49 GMT", at(1994, 11, 6, 8, 49, 0)},
        {"Sun,  06  Nov 1994 08:49:37 GMT (comment)  ", at(1994, 11, 6, 8, 49, 37)},
        {"Sun, 06 Nov 94 08:49:37 GMT", at(1994, 11, 6, 8, 49, 37)},
        {"Thu, 01 Feb 24 10:00:00 +0000", at(2024, 2, 1, 10, 0, 0)},
        {"Thu, 29 Feb 2024 10:00:00 Z", at(2024, 2, 29, 10, 0, 0)},
    };
    expect_parses(core::parse_rfc2822, cases);
}

TEST(ParseRfc2822, RefusesOtherDateFormsAndBadValues) {
    const char* const cases[] = {
        "",
        "Mon, 06 Nov 1994 08:49:37 GMT",    // wrong day of the week
        "Sunday, 06-Nov-94 08:49:37 GMT",   // RFC 850
        "Sun Nov  6 08:49:37 1994",         // asctime
        "1994-11-06T08:49:37Z",             // RFC 3339
        "Sun, 06 Nov 1994 08:49:37",        // no zone
        "Sun, 06 Nov 1994 08:49:37 XYZ",    // unknown zone
        "Sun, 06 Nov 1994 08:49:37 +01",    // short offset
        "Sun, 31 Nov 1994 08:49:37 GMT",    // no such day
        "Sun, 06 Nov 1994 25:49:37 GMT",    // hour out of range
        "Sun, 06 Foo 1994 08:49:37 GMT",    // unknown month
        "Sun, 06 Nov 1994 08:49:37 GMT x",  // trailing text
    };
    for (const char* text : cases) {
        EXPECT_FALSE(core::parse_rfc2822(text).has_value()) << text;
    }
}

// Pins the C library's time zone for one test and restores the previous one after it.
class LocalZone : public ::testing::Test {
protected:
    void TearDown() override {
        if (m_saved) {
            setenv("TZ", m_saved->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    void use_zone(const char* zone) {
        if (!m_saved && !m_cleared) {
            const char* previous = std::getenv("TZ");
            if (previous) {
                m_saved = previous;
            } else {
                m_cleared = true;
            }
        }
        setenv("TZ", zone, 1);
        tzset();
    }

private:
    std::optional<std::string> m_saved;
    bool m_cleared = false;
};

TEST_F(LocalZone, DateTextFollowsTheLocalCalendar) {
    const auto instant = time_point_cast<system_clock::duration>(at(2024, 3, 1, 23, 30, 0));
    use_zone("UTC0");
    EXPECT_EQ(core::local_date_text(instant), "2024-03-01");
    use_zone("Asia/Tokyo");
    EXPECT_EQ(core::local_date_text(instant), "2024-03-02");
    use_zone("America/Los_Angeles");
    EXPECT_EQ(core::local_date_text(instant - 24h), "2024-02-29");
}

TEST_F(LocalZone, MidnightIsTheStartOfTheLocalDay) {
    using core::local_midnight;
    const auto sys = [](UtcTime t) { return time_point_cast<system_clock::duration>(t); };

    use_zone("Asia/Tokyo");  // 23:30 UTC is 08:30 the next day
    EXPECT_EQ(local_midnight(sys(at(2024, 3, 1, 23, 30, 0))), sys(at(2024, 3, 1, 15, 0, 0)));

    use_zone("Europe/Berlin");  // the day after the spring change is 23 hours long
    EXPECT_EQ(local_midnight(sys(at(2024, 3, 31, 20, 0, 0))), sys(at(2024, 3, 30, 23, 0, 0)));
    EXPECT_EQ(local_midnight(sys(at(2024, 3, 30, 23, 0, 0))), sys(at(2024, 3, 30, 23, 0, 0)));

    use_zone("America/Sao_Paulo");  // 2018-11-04 had no 00:00; the day began at 01:00 (-02:00)
    EXPECT_EQ(local_midnight(sys(at(2018, 11, 4, 12, 0, 0))), sys(at(2018, 11, 4, 3, 0, 0)));
}

TEST_F(LocalZone, MidnightOfADayThatCameTwiceIsItsFirst) {
    using core::local_midnight;
    const auto sys = [](UtcTime t) { return time_point_cast<system_clock::duration>(t); };

    // Apia crossed the date line in 1892 and lived 4 July twice: 48 hours from 11:26:56 UTC on 3 July.
    // The C library's own guess depends on what it was asked before, so a later day is asked first.
    use_zone("Pacific/Apia");
    const auto first_midnight = sys(at(1892, 7, 3, 11, 26, 56));
    EXPECT_EQ(local_midnight(sys(at(1892, 7, 6, 12, 0, 0))), sys(at(1892, 7, 6, 11, 26, 56)));
    EXPECT_EQ(local_midnight(sys(at(1892, 7, 4, 0, 0, 0))), first_midnight);
    EXPECT_EQ(local_midnight(sys(at(1892, 7, 4, 12, 0, 0))), first_midnight);

    // Havana's clocks went back from 01:00 to 00:00 on 5 November 2023: the day began at 00:00 CDT.
    use_zone("America/Havana");
    for (int hour : {15, 5, 4})
        EXPECT_EQ(local_midnight(sys(at(2023, 11, 5, hour, 30, 0))), sys(at(2023, 11, 5, 4, 0, 0))) << hour;
}

}  // namespace
