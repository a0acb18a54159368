#pragma once
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/result.h"
#include "shell/app.h"

namespace auth {

// The credential that holds the service token.
inline constexpr const char* kAuthTokenTarget = "Brannovale/auth_token";

// The store's answer for `target`: the text, nothing when there is none, or the store's error.
core::Result<std::optional<std::string>> read_credential(shell::App& app, const std::string& target);
core::Result<void> write_credential(shell::App& app, const std::string& target, const std::string& secret);
// Every failure, "not found" included, is ignored.
void delete_credential(shell::App& app, const std::string& target);

// The service token; nothing when none is stored, the stored text is empty or the store cannot be read.
std::optional<std::string> stored_token(shell::App& app);
core::Result<void> store_token(shell::App& app, const std::string& target, const std::string& token);

enum class TokenStatus { Present, Missing, Unreadable };
struct AuthToken {
    TokenStatus status = TokenStatus::Missing;
    std::string token;  // only when present
};
// The credential store's entry for the token, without logging; an empty text counts as none.
core::Result<std::optional<std::string>> read_stored_token(shell::App& app);
// For background tasks: a read failure is logged and answered as unreadable.
AuthToken read_auth_token(shell::App& app);
// As read_auth_token, but a store that has not answered within `limit` on the app's clock (an unlock
// prompt nobody answers, a hung keyring daemon) counts as unreadable; the read is left to end alone.
AuthToken read_auth_token_within(shell::App& app, core::Duration limit);

// Drops the token and lets the rest of the program forget the user (see AccountHooks). Never fails.
void forget_session(shell::App& app);

}  // namespace auth
