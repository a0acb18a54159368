/*
 * Shows a start-a-timer reminder pop-up in the bottom-right corner and runs its lifecycle through
 * the shared nudge state. show_nudge first dismisses any earlier pop-up, then bumps the state's id
 * and marks it Pending. It places and builds a hidden window labelled with that id and spawns a
 * fallback task. The page's nudge_ready command moves Pending to Shown and reveals the window.
 * After the ready check, the fallback task either replaces a pop-up that never reported ready with
 * a desktop notification or closes a shown one later. Each step compares the stored id with its
 * own.
 */
#include "timer/nudge_popup.h"

#include <charconv>
#include <cmath>
#include <string>

#include "core/log.h"
#include "host/config.h"
#include "session/dismiss_nudge.h"
#include "session/nudge_state.h"
#include "timer/desktop_notification.h"
#include "views/main_window.h"

namespace timer {
namespace {

using session::NudgeStatus;

auto logger() {
    return core::log::get("app_lib::session::nudge_popup");
}

// Tells the fallback task whether a window exists to wait on. No sends the notification without
// the ready wait.
enum class Built { No, Yes };

shell::WindowSpec nudge_window_spec(std::uint64_t id, shell::Position position) {
    shell::WindowSpec spec;
    // The label carries the id, so nudge_ready can recover it with nudge_label_number.
    spec.label = std::string(session::kNudgeLabelPrefix) + std::to_string(id);
    spec.url = "index.html";
    spec.title = host::kProductName;
    spec.size = kNudgeSize;
    spec.position = position;
    spec.resizable = false;
    spec.decorations = false;
    spec.shadow = false;
    spec.transparent = true;
    spec.always_on_top = true;
    spec.visible_on_all_workspaces = true;
    spec.skip_taskbar = true;
    // A reminder must never take the keyboard from what the user is typing into.
    spec.focus = false;
    spec.focusable = false;
    // Shown once its page has drawn, so the user never sees an empty box.
    spec.visible = false;
    spec.init_script = kNudgeInitScript;
    return spec;
}

// Closes or replaces pop-up `id`: a window whose page never reported ready gives way to the
// notification after the ready check; a shown one closes by itself later.
void nudge_fallback_task(shell::App& app, std::uint64_t id, Built built) {
    session::NudgeState& state = session::nudge_state(app);
    if (built == Built::No) {
        // The notification goes out only when take_nudge succeeds for this id.
        if (session::take_nudge(state, id))
            send_desktop_notification(app, std::string(kNudgeFallbackText));
        return;
    }
    app.clock().sleep_for(kNudgeReadyCheck);
    // WasPending replaces the window with the notification. Shown keeps it for a while. Stale
    // returns without touching any window.
    switch (session::cancel_pending_nudge(state, id)) {
        case session::PendingCancel::WasPending:
            logger()->info("Nudge: pop-up {} never reported ready; notifying instead", id);
            session::close_nudge_windows(app);
            send_desktop_notification(app, std::string(kNudgeFallbackText));
            return;
        case session::PendingCancel::Shown:
            // A shown pop-up stays kNudgeShownFor (55 s) after the 5 s check, so about 60 s after
            // the spawn in all.
            app.clock().sleep_for(kNudgeShownFor);
            if (session::take_nudge(state, id))
                session::close_nudge_windows(app);
            return;
        case session::PendingCancel::Stale:
            return;
    }
}

void spawn_fallback(shell::App& app, std::uint64_t id, Built built) {
    // The task captures app by reference, so the App must outlive it; id and built are copied.
    app.runtime().spawn("nudge-fallback", [&app, id, built] { nudge_fallback_task(app, id, built); });
}

}  // namespace

// Divides the monitor's coordinates by its scale to get logical pixels, then steps back by the
// pop-up size and the margin. For example, a work area at (0,0) sized 3840x2160 at scale 2 gives x
// = 1920-340-8 = 1572 and y = 1080-116-8 = 956.
std::optional<shell::Position> nudge_position(const std::optional<shell::Monitor>& monitor) {
    // A zero, negative or non-finite scale would make the divisions below meaningless, so it is
    // refused.
    if (!monitor || !std::isfinite(monitor->scale) || monitor->scale <= 0)
        return std::nullopt;
    const double s = monitor->scale;
    // A monitor that reports no work area is used whole.
    bool has_work_area = monitor->work_size.width > 0 && monitor->work_size.height > 0;
    shell::Position origin = has_work_area ? monitor->work_position : monitor->position;
    shell::Size size = has_work_area ? monitor->work_size : monitor->size;
    shell::Position corner{origin.x / s + size.width / s - kNudgeSize.width - kNudgeMargin,
                           origin.y / s + size.height / s - kNudgeSize.height - kNudgeMargin};
    if (!std::isfinite(corner.x) || !std::isfinite(corner.y))
        return std::nullopt;
    return corner;
}

std::optional<std::uint64_t> nudge_label_number(std::string_view label) {
    if (!label.starts_with(session::kNudgeLabelPrefix))
        return std::nullopt;
    std::string_view digits = label.substr(session::kNudgeLabelPrefix.size());
    // from_chars takes no sign for an unsigned type and reports a number past 64 bits as out of range.
    std::uint64_t number = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // Rejects an empty suffix, overflow, and any trailing non-digit, which the end check catches.
    // For example, the suffix "12x" stops parsing at x and fails.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return number;
}

void show_nudge(shell::App& app) {
    // Ends any earlier pop-up before the id is bumped.
    session::dismiss_nudge(app);
    session::NudgeState& state = session::nudge_state(app);
    std::uint64_t id = 0;
    {
        // If the record cannot be locked, nothing is shown and no fallback runs.
        auto record = state.record.lock();
        if (!record) {
            logger()->warn("Nudge: {}", record.error());
            return;
        }
        // The pre-increment gives this pop-up a new id that every later check compares against.
        id = ++(*record)->id;
        (*record)->status = NudgeStatus::Pending;
    }

    auto monitor = app.primary_monitor();
    // A failed monitor query is treated the same as having no monitor.
    auto position = nudge_position(monitor ? *monitor : std::nullopt);
    if (!position) {
        logger()->warn("Nudge: no monitor to place the pop-up on; notifying instead");
        // Without a window, the fallback notifies at once if take_nudge still accepts this id.
        return spawn_fallback(app, id, Built::No);
    }
    auto window = app.create_window(nudge_window_spec(id, *position));
    if (!window) {
        logger()->warn("Nudge: could not build the pop-up: {}", window.error());
        return spawn_fallback(app, id, Built::No);
    }
    // A dismissal or a newer pop-up may have come while the window was being built.
    bool current = false;
    if (auto record = state.record.lock())
        current = (*record)->id == id && (*record)->status != NudgeStatus::None;
    // A superseded window is destroyed without being shown, and no fallback is spawned for it. A
    // failed lock also counts as superseded.
    if (!current) {
        (void)(*window)->destroy();
        return;
    }
    spawn_fallback(app, id, Built::Yes);
}

void nudge_ready(shell::App& app, std::string_view window_label) {
    auto number = nudge_label_number(window_label);
    if (!number)
        return;
    bool now_shown = false;
    // Only the current pending pop-up moves to Shown. A repeated or late call finds Shown or
    // another id and does nothing.
    if (auto record = session::nudge_state(app).record.lock();
        record && (*record)->id == *number && (*record)->status == NudgeStatus::Pending) {
        (*record)->status = NudgeStatus::Shown;
        now_shown = true;
    }
    if (!now_shown)
        return;
    // The record's lock ends with the if statement above, so the window is shown without holding
    // it.
    if (shell::WindowPtr window = app.window(window_label))
        (void)window->show();
}

void on_main_window_focused(shell::App& app) {
    std::uint64_t id = 0;
    {
        auto record = session::nudge_state(app).record.lock();
        // There is nothing to close when no pop-up is active or the state cannot be locked.
        if (!record || (*record)->status == NudgeStatus::None)
            return;
        id = (*record)->id;
    }
    // The id read before the wait is the one passed to take_nudge after the 600 ms delay.
    app.runtime().spawn("nudge-follow-up", [&app, id] {
        app.clock().sleep_for(kNudgeFocusDelay);
        if (session::take_nudge(session::nudge_state(app), id))
            session::close_nudge_windows(app);
    });
}

void register_nudge_commands(host::CommandTable& table) {
    // All three commands answer null. Only nudge_ready runs synchronously, and both open and close
    // dismiss the pop-up.
    table.add("nudge_ready", host::Runs::Sync, [](host::Call& call) -> core::Result<host::Json> {
        nudge_ready(call.app, call.window_label);
        return host::null_answer();
    });
    table.add("nudge_open", host::Runs::Async, [](host::Call& call) -> core::Result<host::Json> {
        session::dismiss_nudge(call.app);
        views::show_main_window(call.app);
        return host::null_answer();
    });
    table.add("nudge_close", host::Runs::Async, [](host::Call& call) -> core::Result<host::Json> {
        session::dismiss_nudge(call.app);
        return host::null_answer();
    });
}

}  // namespace timer
