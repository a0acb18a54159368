#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/guarded.h"

namespace host {
class CommandTable;
}

namespace session {

// Left by an idle auto-stop so the user can be offered the time back on return.
struct AwayRecord {
    std::string workspace_id;
    std::string session_id;
    std::int64_t idle_since = 0;  // Unix seconds: the stop time minus the idle seconds at the stop
    std::int64_t stopped_at = 0;  // Unix seconds; the record expires 43,200 s after it
};

// Reminder and back-from-idle bookkeeping, in whole Unix seconds.
struct NudgeClock {
    std::optional<std::int64_t> activity_began;
    std::optional<std::int64_t> last_nudge_at;
    std::optional<AwayRecord> away;
};

struct IdleStopRecord {
    std::string workspace_id;
    std::optional<std::string> session_id;
    std::uint64_t idle_seconds = 0;
};

// An idle auto-stop asked of the service: whoever moves it from pending to taken does the local stop,
// so it happens once whether the watchdog or the live channel learns of the stop first.
struct IdleStop {
    enum class Phase { None, Pending, Taken };
    Phase phase = Phase::None;
    IdleStopRecord record;
};

struct NudgeDecision {
    enum class Kind { Nothing, Nudge, BackFromIdle };
    Kind kind = Kind::Nothing;
    // Set for BackFromIdle.
    AwayRecord away;
    std::int64_t away_seconds = 0;
};

// What the timer session services remember between watchdog ticks. Each part has its own lock and
// no operation holds two of them at once.
struct CoachState {
    core::Guarded<NudgeClock> nudge_clock;
    core::Guarded<std::optional<core::Instant>> raised_at;
    core::Guarded<IdleStop> idle_stop;
    core::Guarded<bool> nudge_enabled;
};

// Every threshold of the reminder and back-from-idle logic. The caller holds the nudge clock's lock.
NudgeDecision nudge_step(NudgeClock& clock, std::int64_t now, std::uint64_t idle_seconds, bool timer_running,
                         bool nudges_allowed);

enum class TakeIdleStop { Taken, AlreadyHandled, Nothing };
struct TakenIdleStop {
    TakeIdleStop outcome = TakeIdleStop::Nothing;
    IdleStopRecord record;  // set when Taken
};
TakenIdleStop take_idle_stop_for(CoachState& coach, const std::string& session_id);
std::optional<IdleStopRecord> resolve_idle_stop(CoachState& coach, bool confirmed);
// The watchdog's pending record, replacing whatever was there; and back to none.
void set_idle_stop_pending(CoachState& coach, IdleStopRecord record);
void clear_idle_stop(CoachState& coach);

// Back to the initial state: reminders off, nudge clock empty, no idle stop, no raise mark.
void reset_coach(CoachState& coach);

void mark_raised(CoachState& coach, core::Clock& clock);
// The program raised the main window less than 120 s ago.
bool raised_recently(CoachState& coach, core::Clock& clock);
// A blur at least 2 s after the program raised the window ends the raise mark.
void window_blurred(CoachState& coach, core::Clock& clock);

void set_nudge_enabled(CoachState& coach, bool enabled);
// False when the flag's lock is unusable.
bool nudge_enabled(CoachState& coach);

// window_blurred, set_nudge_enabled.
void register_coach_commands(host::CommandTable& table);

}  // namespace session
