#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "host/dispatcher.h"
#include "shell/app.h"

// The start-a-timer reminder: a small "nudge-N" pop-up in the bottom-right corner, replaced by a
// desktop notification when its page never reports ready.
namespace timer {

inline constexpr std::string_view kNudgeFallbackText = "You're working with no timer running. Start one?";
inline constexpr std::string_view kNudgeInitScript = "window.__BRANNOVALE_VIEW__='nudge';";
inline constexpr shell::Size kNudgeSize{340, 116};
inline constexpr double kNudgeMargin = 8;
// A page that has not reported ready by then is replaced by the notification.
inline constexpr std::chrono::seconds kNudgeReadyCheck{5};
// How long a shown pop-up stays after the ready check.
inline constexpr std::chrono::seconds kNudgeShownFor{55};
// Delay between the main window gaining the focus and the pop-up closing.
inline constexpr std::chrono::milliseconds kNudgeFocusDelay{600};

// The pop-up's top-left corner in logical pixels, 8 px in from the bottom-right of the monitor's work
// area; none without a monitor or with an unusable scale factor.
std::optional<shell::Position> nudge_position(const std::optional<shell::Monitor>& monitor);

// N of a "nudge-N" label: decimal digits only, within 64 bits.
std::optional<std::uint64_t> nudge_label_number(std::string_view label);

// Opens a new pop-up (ending any earlier one), or notifies when it cannot be placed or built.
void show_nudge(shell::App& app);

// The pop-up page in window `window_label` has drawn itself: show the window if it is the current,
// still pending pop-up.
void nudge_ready(shell::App& app, std::string_view window_label);

// The main window gained the focus: the pop-up closes shortly after.
void on_main_window_focused(shell::App& app);

void register_nudge_commands(host::CommandTable& table);

}  // namespace timer
