// The pure rules of the timer session services: reading a current-timer answer, choosing among the
// workspaces' answers, reading a stop answer, confirming an idle stop and growing the daily ledger.
#include <gtest/gtest.h>

#include "core/json.h"
#include "core/time_text.h"
#include "timer/idle_watchdog.h"
#include "timer/ledger.h"
#include "timer/running.h"
#include "timer/server_stop.h"

using namespace std::chrono_literals;
using core::json::Json;
using timer::FetchError;
using timer::RunningTimer;

namespace {

// observedAtMs reports this instant in milliseconds, 1800000000000, plus any offset a case adds to
// it.
const core::WallTime kNow = core::WallTime(1'800'000'000s);  // 2027-01-15T08:00:00Z

// A timer with only its id set, which is all the picking rule reads.
RunningTimer timer_with_id(const char* id) {
    RunningTimer t;
    t.id = id;
    return t;
}

}  // namespace

// Elapsed seconds are truncated: from 07:50:00.5 to kNow + 250 ms is 599.75 s, read as 599, while
// observedAtMs takes the desktop time 1800000000250.
TEST(ParseRunningTimer, ReadsEveryMemberAndMeasuresAgainstTheRightClock) {
    Json answer =
        Json::parse(R"({"data":{"id":"s1","projectCode":"WEB","taskCode":"WEB-12","taskTitle":"Hero",
        "sectionId":"sec","sectionName":"Copy","startedAt":"2027-01-15T07:50:00.5Z","extra":1}})");
    auto parsed = timer::parse_running_timer(answer, "w1", std::nullopt, kNow + 250ms);
    ASSERT_TRUE(std::holds_alternative<RunningTimer>(parsed));
    const auto& t = std::get<RunningTimer>(parsed);
    EXPECT_EQ(timer::running_timer_to_json(t),
              R"({"id":"s1","workspaceId":"w1","projectCode":"WEB","taskCode":"WEB-12","taskTitle":"Hero",)"
              R"("sectionId":"sec","sectionName":"Copy","startedAt":"2027-01-15T07:50:00.5Z","elapsed":599,)"
              R"("observedAtMs":1800000000250})");

    // The service's Date wins over the desktop clock for `elapsed`; `observedAtMs` stays the desktop's.
    auto server_date = core::parse_rfc3339("2027-01-15T08:20:00Z");
    // With a service Date of 08:20:00, 29 min 59.5 s have passed, giving 1799, yet observedAtMs
    // still reports the desktop time kNow.
    auto by_server = std::get<RunningTimer>(timer::parse_running_timer(answer, "w1", server_date, kNow));
    EXPECT_EQ(by_server.elapsed, 1799);
    EXPECT_EQ(by_server.observed_at_ms, 1'800'000'000'000);
}

// A missing id, a numeric taskCode, or a startedAt that is not text or lacks an offset makes the
// answer unreadable. A taskTitle, sectionId or sectionName of the wrong type reads as empty or
// null. 08:00+02:00 is 06:00Z, two hours before kNow, so elapsed is 7200, and a start after kNow
// gives 0 rather than a negative count. No data, null data or a non-object answer means no timer,
// while data that is text is unreadable.
TEST(ParseRunningTimer, OptionalMembersAndUnreadableAnswers) {
    struct Case {
        const char* name;
        const char* answer;
        enum { None, Timer, Unreadable } expect;
        const char* json = "";  // the timer's JSON form, when one is expected
    } cases[] = {
        {"no data member", R"({})", Case::None},
        {"data null", R"({"data":null})", Case::None},
        {"not an object", R"([1])", Case::None},
        {"wrong types count as missing",
         R"({"data":{"id":"s","projectCode":"P","taskCode":"T","taskTitle":null,"sectionId":7,"sectionName":false,
             "startedAt":"2027-01-15T08:00:00+02:00"}})",
         Case::Timer,
         R"({"id":"s","workspaceId":"w","projectCode":"P","taskCode":"T","taskTitle":"","sectionId":null,)"
         R"("sectionName":null,"startedAt":"2027-01-15T08:00:00+02:00","elapsed":7200,"observedAtMs":1800000000000})"},
        {"started in the future",
         R"({"data":{"id":"s","projectCode":"P","taskCode":"T","startedAt":"2027-01-15T09:00:00Z"}})",
         Case::Timer,
         R"({"id":"s","workspaceId":"w","projectCode":"P","taskCode":"T","taskTitle":"","sectionId":null,)"
         R"("sectionName":null,"startedAt":"2027-01-15T09:00:00Z","elapsed":0,"observedAtMs":1800000000000})"},
        {"started centuries ago",
         R"({"data":{"id":"s","projectCode":"P","taskCode":"T","startedAt":"1678-01-01T00:00:00.5Z"}})",
         Case::Timer,
         R"({"id":"s","workspaceId":"w","projectCode":"P","taskCode":"T","taskTitle":"","sectionId":null,)"
         R"("sectionName":null,"startedAt":"1678-01-01T00:00:00.5Z","elapsed":11014559999,"observedAtMs":1800000000000})"},
        {"startedAt without offset",
         R"({"data":{"id":"s","projectCode":"P","taskCode":"T","startedAt":"2027-01-15T07:00:00"}})",
         Case::Unreadable},
        {"startedAt not text", R"({"data":{"id":"s","projectCode":"P","taskCode":"T","startedAt":5}})",
         Case::Unreadable},
        {"id missing", R"({"data":{"projectCode":"P","taskCode":"T","startedAt":"2027-01-15T07:00:00Z"}})",
         Case::Unreadable},
        {"taskCode a number",
         R"({"data":{"id":"s","projectCode":"P","taskCode":3,"startedAt":"2027-01-15T07:00:00Z"}})",
         Case::Unreadable},
        {"data a text", R"({"data":"running"})", Case::Unreadable},
    };
    // The ASSERT in the Timer branch ends the whole test at the first such case that parses to
    // something else.
    for (const Case& c : cases) {
        // Every case is read in workspace w with no service Date, so kNow is the clock for
        // elapsed.
        auto parsed = timer::parse_running_timer(Json::parse(c.answer), "w", std::nullopt, kNow);
        switch (c.expect) {
            case Case::None:
                EXPECT_TRUE(std::holds_alternative<timer::NoTimer>(parsed)) << c.name;
                break;
            case Case::Unreadable:
                EXPECT_TRUE(std::holds_alternative<timer::UnreadableTimer>(parsed)) << c.name;
                break;
            case Case::Timer:
                ASSERT_TRUE(std::holds_alternative<RunningTimer>(parsed)) << c.name;
                EXPECT_EQ(timer::running_timer_to_json(std::get<RunningTimer>(parsed)), c.json) << c.name;
                break;
        }
    }
}

// Results are read in workspace order, and the first timer wins even over later failures. 402, 403
// and 404 count as no timer, while 401, 405, 500 and a transport failure mark the pick failed.
// That happens only when no timer is found anywhere, as "500 then a timer" shows.
TEST(PickRunningTimer, FirstTimerWinsAndOnlyRealFailuresCount) {
    using Fetch = timer::TimerFetch;
    // A TimerFetch holds either a lookup result, which may be empty, or a FetchError.
    const Fetch none = std::optional<RunningTimer>();
    const Fetch a = std::optional<RunningTimer>(timer_with_id("a"));
    const Fetch b = std::optional<RunningTimer>(timer_with_id("b"));
    const Fetch failed = FetchError::failed();
    auto status = [](std::uint16_t code) { return Fetch(FetchError::with_status(code)); };
    struct Case {
        const char* name;
        std::vector<Fetch> results;
        bool failed;
        const char* timer;  // nullptr: none
    } cases[] = {
        {"no workspaces", {}, false, nullptr},
        {"nothing running", {none, none}, false, nullptr},
        {"both run: the first listed", {a, b}, false, "a"},
        {"500 then a timer", {status(500), b}, false, "b"},
        {"500 then none", {status(500), none}, true, nullptr},
        {"404 then none", {status(404), none}, false, nullptr},
        {"402 and 403 are no timer", {status(402), status(403)}, false, nullptr},
        {"401 is a failure", {status(401), none}, true, nullptr},
        {"405 is a failure", {none, status(405)}, true, nullptr},
        {"transport failure after a timer", {a, failed}, false, "a"},
        {"transport failure alone", {failed}, true, nullptr},
    };
    for (const Case& c : cases) {
        auto picked = timer::pick_running_timer(c.results);
        EXPECT_EQ(picked.failed, c.failed) << c.name;
        EXPECT_EQ(picked.timer.has_value(), c.timer != nullptr) << c.name;
        if (picked.timer && c.timer) {
            EXPECT_EQ(picked.timer->id, c.timer) << c.name;
        }
    }
}

// Only objects whose id is text are kept, in input order; an answer that is not an array gives
// nothing.
TEST(CollectIds, KeepsTextIdsInOrder) {
    EXPECT_EQ(timer::collect_ids(Json::parse(R"([{"id":"w1"},{"id":2},{"name":"x"},"w3",{"id":"w4"}])")),
              (std::vector<std::string>{"w1", "w4"}));
    EXPECT_TRUE(timer::collect_ids(Json::parse(R"({"id":"w1"})")).empty());
}

// An empty object, data that is not an object, an object data without a text id, and a top-level
// array all give the default DataId. Null data gives DataNull, and members beside id are ignored.
TEST(StopAnswer, ResponseDataIdAndTheIdleConfirmationRule) {
    using timer::DataId;
    struct Case {
        const char* body;
        DataId expect;
    } cases[] = {
        {R"({})", {}},
        {R"({"data":null})", {DataId::Kind::DataNull, ""}},
        {R"({"data":{"id":"s1","endReason":"idle"}})", {DataId::Kind::Id, "s1"}},
        {R"({"data":{"id":7}})", {}},
        {R"({"data":{}})", {}},
        {R"({"data":"s1"})", {}},
        {R"([])", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(timer::response_data_id(Json::parse(c.body)), c.expect) << c.body;

    // A default-built StopAnswer is the no-answer case.
    const timer::StopAnswer no_answer;
    const timer::StopAnswer empty = DataId{DataId::Kind::DataNull, ""};
    const timer::StopAnswer same = DataId{DataId::Kind::Id, "s1"};
    const timer::StopAnswer other = DataId{DataId::Kind::Id, "s2"};
    // Without an answer nothing is confirmed. A session with an id needs that same id back, so
    // null data or another id fails. A session without an id is confirmed by null data or by any
    // id.
    struct Rule {
        const char* name;
        timer::StopAnswer answer;
        std::optional<std::string> session;
        bool confirmed;
    } rules[] = {
        {"no answer", no_answer, "s1", false},
        {"no answer, session without id", no_answer, std::nullopt, false},
        {"the session's id", same, "s1", true},
        {"another timer's id", other, "s1", false},
        {"data null, session with id", empty, "s1", false},
        {"data null, session without id", empty, std::nullopt, true},
        {"any id, session without id", other, std::nullopt, true},
    };
    for (const Rule& r : rules)
        EXPECT_EQ(timer::idle_stop_confirmed(r.answer, r.session), r.confirmed) << r.name;
}

// A missing, empty, damaged or other-day file, or one whose date is not text, starts over at one
// session and the given seconds. On the same date the sessions grow by one and the total by the
// seconds, so -100 + 30 stays -70. The output lists date, sessions and totalSec in that order
// whatever order the file used.
TEST(DailyLedger, NextContentFromWhatTheFileHolds) {
    struct Case {
        const char* name;
        std::optional<std::string> current;
        std::uint64_t seconds;
        const char* expect;
    } cases[] = {
        {"missing file", std::nullopt, 600, R"({"date":"2027-01-15","sessions":1,"totalSec":600})"},
        {"empty file", "", 600, R"({"date":"2027-01-15","sessions":1,"totalSec":600})"},
        {"damaged", "{\"date\":\"2027-01-15\",", 5, R"({"date":"2027-01-15","sessions":1,"totalSec":5})"},
        {"another day", R"({"totalSec":900,"date":"2027-01-14","sessions":3})", 5,
         R"({"date":"2027-01-15","sessions":1,"totalSec":5})"},
        {"today, any member order", R"({"totalSec":900,"sessions":3,"date":"2027-01-15"})", 5,
         R"({"date":"2027-01-15","sessions":4,"totalSec":905})"},
        {"negative total", R"({"date":"2027-01-15","sessions":1,"totalSec":-100})", 30,
         R"({"date":"2027-01-15","sessions":2,"totalSec":-70})"},
        {"fraction counts as 0", R"({"date":"2027-01-15","sessions":2.5,"totalSec":12.5})", 30,
         R"({"date":"2027-01-15","sessions":1,"totalSec":30})"},
        {"above the signed range counts as 0",
         R"({"date":"2027-01-15","sessions":1,"totalSec":9223372036854775808})", 30,
         R"({"date":"2027-01-15","sessions":2,"totalSec":30})"},
        {"text members count as 0", R"({"date":"2027-01-15","sessions":"2","totalSec":"12"})", 30,
         R"({"date":"2027-01-15","sessions":1,"totalSec":30})"},
        {"the sum stops at the limit",
         R"({"date":"2027-01-15","sessions":9223372036854775807,"totalSec":9223372036854775000})", 10'000,
         R"({"date":"2027-01-15","sessions":9223372036854775807,"totalSec":9223372036854775807})"},
        {"huge seconds", R"({"date":"2027-01-15","sessions":0,"totalSec":-5})", 18'446'744'073'709'551'615ull,
         R"({"date":"2027-01-15","sessions":1,"totalSec":9223372036854775807})"},
        {"most negative total plus a little",
         R"({"date":"2027-01-15","sessions":0,"totalSec":-9223372036854775808})", 8,
         R"({"date":"2027-01-15","sessions":1,"totalSec":-9223372036854775800})"},
        {"date not text", R"({"date":20270115,"sessions":4,"totalSec":4})", 1,
         R"({"date":"2027-01-15","sessions":1,"totalSec":1})"},
    };
    // Counts that are fractions, text or beyond the signed 64-bit range read as 0. Sums stop at
    // 9223372036854775807: 9223372036854775000 + 10000 and -5 + 18446744073709551615 both stop
    // there, and sessions already at that limit stay put. -9223372036854775808 + 8 comes out
    // exact.
    for (const Case& c : cases)
        EXPECT_EQ(timer::next_daily_ledger(c.current, "2027-01-15", c.seconds), c.expect) << c.name;
}
