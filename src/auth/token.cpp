/*
 * Reads, writes and deletes secrets in the app's credential store, and builds the service-token
 * reads on top of them. Each store call runs through core::run_off_pool on its own copies of the
 * store pointer and strings; a missing store state becomes the unavailable-store error. Token
 * reads pass through without_empty, so an empty stored text counts as none. auth_token_of then
 * sorts the answer into present, missing or unreadable, logging only the unreadable case.
 */
#include "auth/token.h"

#include "auth/account_hooks.h"
#include "core/log.h"
#include "core/runtime.h"
#include "platform/unavailable_credential_store.h"

namespace auth {
namespace {

// Null when the app holds no CredentialStoreState; every caller checks for null before using it.
std::shared_ptr<platform::CredentialStore> credential_store(shell::App& app) {
    auto* state = app.try_state<platform::CredentialStoreState>();
    return state ? state->store : nullptr;
}

}  // namespace

// A call into the credential store waits on something outside the program, for long when a locked
// keyring asks the user to unlock it: each runs off the pool, and a shutdown does not wait for it.

core::Result<std::optional<std::string>> read_credential(shell::App& app, const std::string& target) {
    auto store = credential_store(app);
    if (!store)
        return core::fail(platform::UnavailableCredentialStore::kText);
    // The lambda holds its own shared_ptr and copy of `target`, so both stay alive for as long as
    // the call runs.
    return core::run_off_pool([store, target] { return store->read(target); });
}

core::Result<void> write_credential(shell::App& app, const std::string& target, const std::string& secret) {
    auto store = credential_store(app);
    if (!store)
        return core::fail(platform::UnavailableCredentialStore::kText);
    return core::run_off_pool([store, target, secret] { return store->write(target, secret); });
}

void delete_credential(shell::App& app, const std::string& target) {
    // The result is discarded, so a missing entry or a store error goes unseen; with no store,
    // nothing is attempted.
    if (auto store = credential_store(app))
        (void)core::run_off_pool([store, target] { return store->remove(target); });
}

core::Result<void> store_token(shell::App& app, const std::string& target, const std::string& token) {
    return write_credential(app, target, token);
}

namespace {

using StoredToken = core::Result<std::optional<std::string>>;

StoredToken without_empty(StoredToken stored) {
    // Changes only a successful read that holds an empty text; errors and absent entries pass
    // through unchanged.
    if (stored && *stored && (*stored)->empty())
        return std::optional<std::string>();
    return stored;
}

AuthToken auth_token_of(StoredToken stored) {
    stored = without_empty(std::move(stored));
    if (!stored) {
        core::log::get("app_lib::commands::session")->warn("Failed to read auth token: {}", stored.error());
        return {TokenStatus::Unreadable, {}};
    }
    if (!*stored)
        return {TokenStatus::Missing, {}};
    return {TokenStatus::Present, std::move(**stored)};
}

}  // namespace

core::Result<std::optional<std::string>> read_stored_token(shell::App& app) {
    return without_empty(read_credential(app, kAuthTokenTarget));
}

std::optional<std::string> stored_token(shell::App& app) {
    auto read = read_stored_token(app);
    // A store error is folded into none here, whereas read_auth_token keeps it apart as
    // Unreadable.
    if (!read)
        return std::nullopt;
    return std::move(*read);
}

AuthToken read_auth_token(shell::App& app) {
    return auth_token_of(read_stored_token(app));
}

AuthToken read_auth_token_within(shell::App& app, core::Duration limit) {
    auto store = credential_store(app);
    if (!store)
        return auth_token_of(core::fail(platform::UnavailableCredentialStore::kText));
    core::Clock& clock = app.clock();
    // The time-out runs on the app's clock, so a FakeClock can drive it; the read itself keeps
    // running after a time-out.
    auto read = core::run_off_pool_until(clock, clock.now() + limit,
                                         [store] { return store->read(kAuthTokenTarget); });
    // The limit is truncated to whole seconds for the message: 2,500 ms reads as "2 s".
    if (!read)
        return auth_token_of(
            core::fail(fmt::format("the credential store did not answer in {} s",
                                   std::chrono::duration_cast<std::chrono::seconds>(limit).count())));
    return auth_token_of(std::move(*read));
}

void forget_session(shell::App& app) {
    // The deletion comes first, so hooks run by account_changed find no token unless the deletion
    // failed.
    delete_credential(app, kAuthTokenTarget);
    account_changed(app);
}

}  // namespace auth
