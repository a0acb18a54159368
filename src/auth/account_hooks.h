#pragma once
#include <functional>

#include "shell/app.h"

namespace auth {

// What the rest of the program forgets when the signed-in account changes: a new sign-in, a sign-out,
// a session the service no longer knows. Sign-in knows nothing of the coach, the recording consent or
// the reminder pop-up; the composition root registers this state with what they need.
struct AccountHooks {
    std::function<void(shell::App&)> on_account_changed;
};

// Runs the registered hook; nothing when none is registered.
inline void account_changed(shell::App& app) {
    if (auto* hooks = app.try_state<AccountHooks>(); hooks && hooks->on_account_changed)
        hooks->on_account_changed(app);
}

}  // namespace auth
