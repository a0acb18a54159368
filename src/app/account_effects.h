#pragma once
#include "shell/app.h"

namespace app {

// The signed-in account changed (a new sign-in, a sign-out, a session the service no longer knows):
// forget the coach's history, the recording consent and any reminder pop-up of the previous user.
void forget_account_state(shell::App& app);

}  // namespace app
