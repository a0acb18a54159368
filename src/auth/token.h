#pragma once
#include <optional>
#include <string>

#include "core/result.h"
#include "shell/app.h"

namespace session {
struct CoachState;
}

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

// Drops the token and resets the coach. Never fails.
void forget_session(shell::App& app, session::CoachState& coach);

}  // namespace auth
