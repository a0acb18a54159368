#include "auth/token.h"
#include "session/session_tracking.h"

#include "platform/unavailable_credential_store.h"
#include "session/coach.h"

namespace auth {
namespace {

platform::CredentialStore* credential_store(shell::App& app) {
    auto* state = app.try_state<platform::CredentialStoreState>();
    return state ? state->store.get() : nullptr;
}

}  // namespace

core::Result<std::optional<std::string>> read_credential(shell::App& app, const std::string& target) {
    platform::CredentialStore* store = credential_store(app);
    if (!store)
        return core::fail(platform::UnavailableCredentialStore::kText);
    return store->read(target);
}

core::Result<void> write_credential(shell::App& app, const std::string& target, const std::string& secret) {
    platform::CredentialStore* store = credential_store(app);
    if (!store)
        return core::fail(platform::UnavailableCredentialStore::kText);
    return store->write(target, secret);
}

void delete_credential(shell::App& app, const std::string& target) {
    if (platform::CredentialStore* store = credential_store(app))
        (void)store->remove(target);
}

std::optional<std::string> stored_token(shell::App& app) {
    auto read = read_credential(app, kAuthTokenTarget);
    if (!read || !*read || (*read)->empty())
        return std::nullopt;
    return std::move(**read);
}

core::Result<void> store_token(shell::App& app, const std::string& target, const std::string& token) {
    return write_credential(app, target, token);
}

void forget_session(shell::App& app, session::CoachState& coach) {
    delete_credential(app, kAuthTokenTarget);
    session::reset_coach(coach);
    session::clear_recording_consent();
}

}  // namespace auth
