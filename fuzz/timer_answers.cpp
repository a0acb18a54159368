// The timer services' readers: the current-timer answer, the workspaces list, a stop answer's data
// and the day's ledger file.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/json.h"
#include "core/time_text.h"
#include "core/utf8.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "timer/ledger.h"
#include "timer/running.h"
#include "timer/server_stop.h"

namespace {

void current_timer(std::string_view date_text, std::string_view body) {
    const auto answer = core::json::parse(body);
    if (!answer)
        return;
    const std::optional<core::UtcTime> server_date = core::parse_rfc2822(date_text);
    const core::WallTime now{std::chrono::seconds(1'800'000'000)};
    const timer::ParsedTimer parsed = timer::parse_running_timer(*answer, "w1", server_date, now);
    if (const auto* t = std::get_if<timer::RunningTimer>(&parsed)) {
        FUZZ_CHECK(t->workspace_id == "w1");
        FUZZ_CHECK(t->elapsed >= 0);
        FUZZ_CHECK(core::parse_rfc3339(t->started_at).has_value());
        const auto written = core::json::parse(timer::running_timer_to_json(*t));
        FUZZ_CHECK(written && written->is_object());
    }
    if (!answer->is_object() || !answer->contains("data") || (*answer)["data"].is_null())
        FUZZ_CHECK(std::holds_alternative<timer::NoTimer>(parsed));
}

void workspaces(std::string_view body) {
    const auto answer = core::json::parse(body);
    if (!answer)
        return;
    const auto ids = timer::collect_ids(*answer);
    FUZZ_CHECK(ids.size() <= (answer->is_array() ? answer->size() : 0));
}

void stop_answer(std::string_view body) {
    const auto answer = core::json::parse(body);
    if (!answer)
        return;
    const timer::DataId data = timer::response_data_id(*answer);
    if (data.kind == timer::DataId::Kind::Id)
        FUZZ_CHECK((*answer)["data"]["id"] == data.id);
    if (data.kind == timer::DataId::Kind::DataNull)
        FUZZ_CHECK((*answer)["data"].is_null());
}

void ledger(std::string_view current, std::string_view today, std::uint64_t seconds) {
    // The day is a text of the local calendar, never ill-formed.
    const std::string today_text = core::to_valid_utf8(today);
    const std::string next = timer::next_daily_ledger(std::string(current), today_text, seconds);
    const auto record = core::json::parse(next);
    FUZZ_CHECK(record && record->is_object());
    FUZZ_CHECK((*record)["date"] == today_text);
    // A record of another day starts over; the next session always counts one more.
    const auto after = core::json::parse(timer::next_daily_ledger(next, today_text, 0));
    FUZZ_CHECK(after && (*after)["totalSec"] == (*record)["totalSec"]);
    const std::int64_t sessions = (*record)["sessions"].get<std::int64_t>();
    if (sessions < INT64_MAX)
        FUZZ_CHECK((*after)["sessions"].get<std::int64_t>() == sessions + 1);
    if (!core::json::parse(current))
        FUZZ_CHECK(sessions == 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
        case 0: {
            const auto f = nul_fields(rest, 2);
            current_timer(f[0], f[1]);
            break;
        }
        case 1:
            workspaces(rest);
            break;
        case 2:
            stop_answer(rest);
            break;
        case 3: {
            std::uint64_t seconds = 0;
            std::string_view text = rest;
            if (text.size() >= sizeof seconds) {
                std::memcpy(&seconds, text.data(), sizeof seconds);
                text.remove_prefix(sizeof seconds);
            }
            const auto f = nul_fields(text, 2);
            ledger(f[0], f[1], seconds);
            break;
        }
    }
    return 0;
}
