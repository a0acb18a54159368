#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "auth/loopback_listener.h"
#include "core/clock.h"
#include "core/guarded.h"
#include "core/json.h"
#include "core/result.h"
#include "shell/app.h"

namespace auth {

// The browser sign-in in progress. It counts only while its state value is the pending one; a newer
// start supersedes it and a cancel clears it. Sign-out clears it only once its code is being exchanged.
struct PendingSignIn {
    std::string state;
    bool exchanging = false;  // the browser came back and the code is being exchanged
};

// The lock is only ever held for a moment, never across a request or the credential store, so the
// UI thread can take it.
struct AuthFlow {
    core::Guarded<std::optional<PendingSignIn>> pending_state;
};

// The signed-in user, or the error text; "cancelled" when the sign-in stopped being pending.
using SignInResult = core::Result<core::json::Ordered>;

inline constexpr const char* kCancelled = "cancelled";
inline constexpr const char* kTimedOut = "The browser sign-in timed out. Try again.";
inline constexpr std::chrono::seconds kSignInLimit{300};
inline constexpr std::chrono::seconds kRequestReadLimit{5};

// False also when the lock is poisoned.
bool is_pending_sign_in(AuthFlow& flow, std::string_view state);
// Marks the sign-in of `state` as exchanging its code; false when it is no longer the pending one.
bool begin_exchange(AuthFlow& flow, std::string_view state);

// 64 lower-case hex digits from two random version-4 UUIDs.
std::string random_secret();
// S256: base64url of the verifier's SHA-256, without padding.
std::string pkce_challenge(std::string_view verifier);
std::string sign_in_url(std::string_view site_origin, std::string_view challenge, std::string_view state,
                        std::uint16_t port, const std::optional<std::string>& email);

struct Callback {
    std::string code;
    std::string state;
};
std::optional<Callback> parse_callback_request(std::string_view request);

std::string html_escape(std::string_view text);
std::string loopback_reply(std::string_view title, std::string_view body);
// The page the browser gets for a sign-in's result.
std::string result_reply(const SignInResult& result);
std::string wrong_state_reply();
inline constexpr std::string_view kNotFoundReply =
    "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

struct SignInSteps {
    // Asked once the callback with the right state came: false when the sign-in stopped being pending.
    std::function<bool()> begin_exchange;
    // Exchanges the code; runs to its end whatever the sign-in's limit.
    std::function<SignInResult(const std::string& code)> exchange;
};

// Serves connections one at a time until the callback of `state` comes (or `limit` passes), answers
// the browser and returns the result.
SignInResult browser_sign_in_flow(core::Clock& clock, LoopbackListener& listener, const std::string& state,
                                  const SignInSteps& steps, core::Duration limit = kSignInLimit);

// The commands' bodies.
core::Result<std::string> auth_browser_start(shell::App& app, const std::optional<std::string>& email);
void auth_browser_cancel(shell::App& app);
// Sign-out's part: cancels the sign-in only when its code is already being exchanged (its token is
// then revoked); a sign-in still waiting for the browser goes on.
void cancel_exchange_under_way(shell::App& app);

}  // namespace auth
