#pragma once
#include <optional>
#include <string>

#include "core/json.h"
#include "core/result.h"
#include "host/dispatcher.h"
#include "shell/app.h"
#include "timer/running.h"

// Taking on a timer that runs on the service but not on this desktop.
namespace timer {

inline constexpr const char* kCouldNotAsk = "Could not ask the server.";
inline constexpr const char* kTimerAdoptedEvent = "brannoval:timer-adopted";

struct RunningTimerStatus {
    std::optional<RunningTimer> running;
    bool holding = false;
    bool needs_notice = false;
};
// {"running","holding","needsNotice"}.
core::json::Ordered running_timer_status_json(const RunningTimerStatus& status);

// None without a session (or with an unusable lock); else the session's id, which may be none.
std::optional<std::optional<std::string>> current_timer_id(shell::App& app);

// Makes `timer` the tracked session and starts tracking and uploads for it, when recording is
// allowed and the session is still the one the caller saw (`expected_session_id`).
bool adopt_running_timer(shell::App& app, const RunningTimer& timer,
                         const std::optional<std::string>& expected_session_id);

core::Result<RunningTimerStatus> sync_running_timer(shell::App& app);

}  // namespace timer
