#include "session/coach.h"

#include <algorithm>
#include <chrono>

#include "host/dispatcher.h"
#include "shell/app.h"

namespace session {
namespace {

constexpr std::int64_t kAwayFreshSeconds = 43'200;
constexpr std::uint64_t kIdleSeconds = 60;
constexpr std::int64_t kActivityBeforeNudge = 300;
constexpr std::int64_t kNudgeInterval = 3'600;
constexpr std::int64_t kRaisedFor = 120;
constexpr std::int64_t kBlurKeepsRaiseFor = 2;

std::int64_t whole_seconds_since(core::Instant then, core::Instant now) {
    if (now <= then)
        return 0;
    return std::chrono::duration_cast<std::chrono::seconds>(now - then).count();
}

}  // namespace

NudgeDecision nudge_step(NudgeClock& clock, std::int64_t now, std::uint64_t idle_seconds, bool timer_running,
                         bool nudges_allowed) {
    if (timer_running) {
        clock.activity_began.reset();
        clock.away.reset();
        return {};
    }
    if (clock.away) {
        if (now - clock.away->stopped_at <= kAwayFreshSeconds) {
            if (idle_seconds >= kIdleSeconds)
                return {};
            NudgeDecision back{NudgeDecision::Kind::BackFromIdle, std::move(*clock.away), 0};
            clock.away.reset();
            clock.last_nudge_at = now;
            back.away_seconds = std::max<std::int64_t>(0, now - back.away.idle_since);
            return back;
        }
        clock.away.reset();
    }
    if (nudges_allowed && idle_seconds < kIdleSeconds) {
        if (!clock.activity_began)
            clock.activity_began = now;
        if (now - *clock.activity_began >= kActivityBeforeNudge &&
            (!clock.last_nudge_at || now - *clock.last_nudge_at >= kNudgeInterval)) {
            clock.last_nudge_at = now;
            clock.activity_began.reset();
            return {NudgeDecision::Kind::Nudge, {}, 0};
        }
        return {};
    }
    clock.activity_began.reset();
    return {};
}

TakenIdleStop take_idle_stop_for(CoachState& coach, const std::string& session_id) {
    auto stop = coach.idle_stop.lock();
    if (!stop)
        return {};
    IdleStop& s = **stop;
    if (s.phase == IdleStop::Phase::None || !s.record.session_id || *s.record.session_id != session_id)
        return {};
    if (s.phase == IdleStop::Phase::Taken)
        return {TakeIdleStop::AlreadyHandled, {}};
    s.phase = IdleStop::Phase::Taken;
    return {TakeIdleStop::Taken, s.record};
}

std::optional<IdleStopRecord> resolve_idle_stop(CoachState& coach, bool confirmed) {
    auto stop = coach.idle_stop.lock();
    if (!stop || (*stop)->phase != IdleStop::Phase::Pending)
        return std::nullopt;
    if (!confirmed) {
        **stop = IdleStop{};
        return std::nullopt;
    }
    (*stop)->phase = IdleStop::Phase::Taken;
    return (*stop)->record;
}

void set_idle_stop_pending(CoachState& coach, IdleStopRecord record) {
    if (auto stop = coach.idle_stop.lock())
        **stop = IdleStop{IdleStop::Phase::Pending, std::move(record)};
}

void clear_idle_stop(CoachState& coach) {
    if (auto stop = coach.idle_stop.lock())
        **stop = IdleStop{};
}

void reset_coach(CoachState& coach) {
    if (auto enabled = coach.nudge_enabled.lock())
        **enabled = false;
    if (auto clock = coach.nudge_clock.lock())
        **clock = NudgeClock{};
    clear_idle_stop(coach);
    if (auto raised = coach.raised_at.lock())
        (*raised)->reset();
}

void mark_raised(CoachState& coach, core::Clock& clock) {
    if (auto raised = coach.raised_at.lock())
        **raised = clock.now();
}

bool raised_recently(CoachState& coach, core::Clock& clock) {
    auto raised = coach.raised_at.lock();
    if (!raised || !**raised)
        return false;
    return whole_seconds_since(***raised, clock.now()) < kRaisedFor;
}

void window_blurred(CoachState& coach, core::Clock& clock) {
    auto raised = coach.raised_at.lock();
    if (raised && **raised && whole_seconds_since(***raised, clock.now()) >= kBlurKeepsRaiseFor)
        (*raised)->reset();
}

void set_nudge_enabled(CoachState& coach, bool enabled) {
    if (auto flag = coach.nudge_enabled.lock())
        **flag = enabled;
}

bool nudge_enabled(CoachState& coach) {
    auto flag = coach.nudge_enabled.lock();
    return flag && **flag;
}

void register_coach_commands(host::CommandTable& table) {
    table.add("window_blurred", host::Runs::Sync, [](host::Call& call) -> core::Result<host::Json> {
        window_blurred(call.app.state<CoachState>(), call.app.clock());
        return host::null_answer();
    });
    table.add("set_nudge_enabled", host::Runs::Sync, [](host::Call& call) -> core::Result<host::Json> {
        auto enabled = call.args.flag("enabled");
        if (!enabled)
            return std::move(enabled).take_error();
        set_nudge_enabled(call.app.state<CoachState>(), *enabled);
        return host::null_answer();
    });
}

}  // namespace session
