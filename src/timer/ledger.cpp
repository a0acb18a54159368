/*
 * Builds and stores the daily ledger record of tracked seconds and finished sessions.
 * record_daily_ledger finds the key-value file path, takes today's local date from the app clock,
 * and passes the file's current text to next_daily_ledger. That function keeps the stored counts
 * only when the record's date equals today, then adds one session and the new seconds with
 * saturating sums. The serialized result is written back over the file. Unreadable text or a
 * record from another day restarts both counts at zero.
 */
#include "timer/ledger.h"

#include <limits>

#include "core/json.h"
#include "core/time_text.h"
#include "host/kv_files.h"

namespace timer {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// A whole number within the signed range; anything else (missing, text, fraction, too big) is 0.
std::int64_t whole_member(const core::json::Json& record, const char* name) {
    auto it = record.find(name);
    if (it == record.end())
        return 0;
    // A stored unsigned value is range-checked here first, because the signed test below would
    // also accept it. For example, 2^63 is above kMax and becomes 0.
    if (it->is_number_unsigned()) {
        auto value = it->get<std::uint64_t>();
        return value > static_cast<std::uint64_t>(kMax) ? 0 : static_cast<std::int64_t>(value);
    }
    if (it->is_number_integer())
        return it->get<std::int64_t>();
    return 0;
}

// Adds an unsigned amount to a signed total and stops at kMax. The magnitude is computed as
// -(a+1)+1 so that negating INT64_MIN cannot overflow. For example, a = -5 and b = 3 give -2. With
// a = -5 and b = 8, the first 5 is used up, a becomes 0 and the answer is 3. With a = kMax - 2 and
// b = 10, the answer is kMax.
std::int64_t saturating_add(std::int64_t a, std::uint64_t b) {
    if (a < 0) {
        // |a| fits in the unsigned range, so a + b cannot overflow downwards.
        std::uint64_t magnitude = static_cast<std::uint64_t>(-(a + 1)) + 1;
        if (b < magnitude)
            return a + static_cast<std::int64_t>(b);
        b -= magnitude;
        a = 0;
    }
    std::uint64_t room = static_cast<std::uint64_t>(kMax - a);
    return b >= room ? kMax : a + static_cast<std::int64_t>(b);
}

}  // namespace

std::string next_daily_ledger(const std::optional<std::string>& current, const std::string& today,
                              std::uint64_t seconds) {
    std::int64_t total = 0;
    std::int64_t sessions = 0;
    if (current)
        if (auto record = core::json::parse(*current); record && record->is_object()) {
            auto date = record->find("date");
            // A missing date, a non-text date or another day's date drops the old counts, so the
            // new record starts at one session.
            if (date != record->end() && date->is_string() && date->get<std::string>() == today) {
                total = whole_member(*record, "totalSec");
                sessions = whole_member(*record, "sessions");
            }
        }
    core::json::Json next = {{"date", today},
                             {"sessions", saturating_add(sessions, 1)},
                             {"totalSec", saturating_add(total, seconds)}};
    return core::json::dump(next);
}

core::Result<void> record_daily_ledger(shell::App& app, std::uint64_t seconds) {
    auto path = host::kv::kv_path(app, kLedgerKey);
    if (!path)
        return std::move(path).take_error();
    std::string today = core::local_date_text(app.clock().wall_now());
    return host::kv::write_file(*path, next_daily_ledger(host::kv::read_file(*path), today, seconds));
}

}  // namespace timer
