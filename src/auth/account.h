#pragma once
#include <optional>
#include <string>

#include "core/json.h"
#include "core/result.h"
#include "shell/app.h"

namespace auth {

inline constexpr const char* kExchangeUnreachable = "Could not reach Trellion to finish signing in.";
inline constexpr const char* kSignInIncomplete = "The sign-in did not complete.";
inline constexpr const char* kSignInExpired = "That sign-in expired. Try again.";
inline constexpr const char* kSessionNotJson = "The session check did not answer in JSON.";
inline constexpr const char* kSessionUnexpected = "The session check answered something unexpected.";

// Exchanges the browser's code for the token. The token is stored only while `state` is still the
// pending sign-in, checked and stored under the sign-in lock; otherwise it is revoked and the result
// is "cancelled".
core::Result<core::json::Ordered> exchange_sign_in_code(shell::App& app, const std::string& code,
                                                        const std::string& state,
                                                        const std::string& verifier);

// The exchange's answer read: the token and the user, or the error text to show. `body` is none when
// the answer's body broke off.
struct SignInGrant {
    std::string token;
    core::json::Ordered user;
};
core::Result<SignInGrant> read_exchange_answer(int status, const std::optional<std::string>& body);

struct SessionUser {
    enum class Kind { User, SignedOut, Unexpected };
    Kind kind = Kind::Unexpected;
    core::json::Ordered user;  // when User
};
SessionUser session_user(const core::json::Ordered& answer);

// The user, null when nobody is signed in, or an error text (the token stays then).
core::Result<core::json::Ordered> auth_session(shell::App& app);
// Ends any pending sign-in, revokes the token at the service and forgets it. Never fails.
void auth_sign_out(shell::App& app);

}  // namespace auth
