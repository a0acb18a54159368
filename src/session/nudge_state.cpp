#include "session/nudge_state.h"

namespace session {

NudgeState& nudge_state(shell::App& app) {
    app.manage<NudgeState>();
    return app.state<NudgeState>();
}

PendingCancel cancel_pending_nudge(NudgeState& state, std::uint64_t id) {
    auto record = state.record.lock();
    if (!record || (*record)->id != id)
        return PendingCancel::Stale;
    switch ((*record)->status) {
        case NudgeStatus::Pending:
            (*record)->status = NudgeStatus::None;
            return PendingCancel::WasPending;
        case NudgeStatus::Shown:
            return PendingCancel::Shown;
        case NudgeStatus::None:
            break;
    }
    return PendingCancel::Stale;
}

bool take_nudge(NudgeState& state, std::uint64_t id) {
    auto record = state.record.lock();
    if (!record || (*record)->id != id || (*record)->status == NudgeStatus::None)
        return false;
    (*record)->status = NudgeStatus::None;
    return true;
}

}  // namespace session
