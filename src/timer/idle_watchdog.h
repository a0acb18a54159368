#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "session/coach.h"
#include "shell/app.h"
#include "timer/server_stop.h"

// The idle watchdog: every 30 s it follows a timer stopped or replaced elsewhere, stops a timer
// after ten minutes without input, adopts a timer started elsewhere, and offers the reminder or
// the time away back when there is no timer.
namespace timer {

inline constexpr std::chrono::seconds kWatchdogInterval{30};
inline constexpr std::uint64_t kIdleStopSeconds = 600;
inline constexpr const char* kAutoStoppedEvent = "brannoval:auto-stopped";
inline constexpr const char* kBackFromIdleEvent = "brannoval:back-from-idle";
inline constexpr const char* kIdleStopNotice = "Timer auto-stopped \u2014 you were idle for 10 minutes";

// Between ticks the watchdog remembers only whether the next tick without a session looks for a
// timer to adopt.
struct WatchdogTicks {
    bool adoption_toggle = false;
};

// Runs until the runtime shuts down; the first tick runs at once.
void idle_watchdog_loop(shell::App& app);
void watchdog_tick(shell::App& app, WatchdogTicks& ticks);

// The service's stop answer confirms the stop of this session.
bool idle_stop_confirmed(const StopAnswer& answer, const std::optional<std::string>& session_id);

// The local half of an idle stop: ends the session (when it is still the record's), leaves the away
// record, notifies, asks for attention and tells the web interface.
void auto_stop_for_idle(shell::App& app, const session::IdleStopRecord& record);

// The live channel heard that `session_id` stopped for idleness: true when the local stop is done
// (now, or already) by the native side.
bool idle_stop_heard(shell::App& app, const std::string& session_id);

}  // namespace timer
