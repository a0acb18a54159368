#pragma once
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "activity/store.h"
#include "core/guarded.h"
#include "core/result.h"
#include "core/time_text.h"
#include "core/watch.h"
#include "shell/app.h"

// The tracker task: samples the foreground window every few seconds while a session is tracked and
// writes one entry per stretch of one window, cut into pieces of about two minutes.
namespace activity {

// Sending true asks the loop holding the receiver to stop; dropping the sender closes it.
using StopSignal = core::Watch<bool>;
using StopSender = StopSignal::Sender;
using StopReceiver = StopSignal::Receiver;

// Where a loop's starter keeps the sender of the newest loop.
using StopSlot = core::Guarded<std::optional<StopSender>>;
// Sends true through the held sender, if any (a loop that has ended ignores it).
core::Result<void> signal_stop(StopSlot& slot);
// Puts a new sender in place and answers its receiver; dropping the old sender closes the old
// loop's signal.
core::Result<StopReceiver> replace_stop_signal(StopSlot& slot);

inline constexpr std::chrono::seconds kTrackerPeriod{3};
inline constexpr std::chrono::seconds kCheckpointAfter{120};
// A pause between two cycles this long means the machine slept (or the task was starved): the
// stretch ends where it was last seen instead of counting the pause as work. A wall clock that went
// back since the last cycle (set right by time sync) ends the stretch the same way.
inline constexpr std::chrono::seconds kSleepGap{30};

// Locks: `running` before `stop_signal`.
struct TrackerState {
    core::Guarded<bool> running;
    StopSlot stop_signal;
};

// The session an entry belongs to.
struct EntryOwner {
    std::string session_id;
    std::string task_id;
    std::string workspace_id;  // empty when the caller gave none
};

// The stretch in progress.
struct OpenSpan {
    std::string id;
    std::string app_name;
    std::string title;
    std::string exe_path;
    std::vector<std::string> documents;  // none or one
    std::optional<std::string> url;
    std::optional<std::string> page_title;
    core::UtcTime started_at;
    bool is_open = false;
};

struct TrackerTaskInputs {
    shell::App* app;
    std::string db_path;
    EntryOwner owner;
    StopReceiver stop;
};

// A random version-4 UUID, hyphenated, lower case.
std::string new_entry_id();

core::UtcTime utc(core::WallTime t);

// Whole seconds from `start` to `end`, truncated; 0 when `end` is earlier.
std::int64_t whole_seconds(core::UtcTime start, core::UtcTime end);

ActivityEntry build_activity_entry(const OpenSpan& span, const EntryOwner& owner, core::UtcTime end);

// Starts (or restarts, for a new session) the tracker task.
core::Result<void> start_tracking(shell::App& app, const std::string& session_id, const std::string& task_id,
                                  const std::optional<std::string>& workspace_id);
core::Result<void> stop_tracking(TrackerState& state);

void tracker_loop(TrackerTaskInputs inputs);

}  // namespace activity
