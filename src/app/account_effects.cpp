/*
 * Clears the previous account's coach history when that state is managed, its recording consent,
 * and any open reminder pop-up.
 */
#include "app/account_effects.h"

#include "session/coach.h"
#include "session/consent.h"
#include "session/dismiss_nudge.h"

namespace app {

void forget_account_state(shell::App& app) {
    if (auto* coach = app.try_state<session::CoachState>())
        session::reset_coach(*coach);
    session::clear_recording_consent();
    session::dismiss_nudge(app);
}

}  // namespace app
