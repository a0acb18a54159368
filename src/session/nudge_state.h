#pragma once
#include <cstdint>

#include "core/guarded.h"
#include "shell/app.h"

namespace session {

// Where the current reminder pop-up stands: none wanted, a window built but its page not ready yet, or
// shown.
enum class NudgeStatus { None, Pending, Shown };

struct NudgeRecord {
    // Number of the most recent pop-up; only grows, so leftovers of an earlier pop-up never match.
    std::uint64_t id = 0;
    NudgeStatus status = NudgeStatus::None;
};

// The reminder pop-up's one record for the whole application. Every check-and-set happens in one
// critical section; no window operation or sleep runs while it is held.
struct NudgeState {
    core::Guarded<NudgeRecord> record;
};

// The application's pop-up record, registered on first use.
NudgeState& nudge_state(shell::App& app);

enum class PendingCancel { WasPending, Shown, Stale };

// Ends pop-up `id` when its page never reported ready. An unusable lock counts as stale.
PendingCancel cancel_pending_nudge(NudgeState& state, std::uint64_t id);

// Ends pop-up `id` when it is still the current one; true when this call ended it.
bool take_nudge(NudgeState& state, std::uint64_t id);

}  // namespace session
