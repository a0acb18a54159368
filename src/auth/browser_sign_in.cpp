/*
 * Runs the browser sign-in. auth_browser_start makes a random verifier and state, binds a loopback
 * listener, records the state as the pending sign-in in AuthFlow, and returns a sign-in URL that
 * carries the PKCE challenge and the port. It also spawns a task that waits for the browser. The
 * task runs browser_sign_in_flow, which serves connections until a callback with the right state
 * arrives, marks the exchange as begun, exchanges the code and answers the browser with a small
 * HTML page. The locked pending state ties these steps together: a cancel, a newer start or
 * sign-out clears it, and the task reports its result only while its state is still the pending
 * one.
 */
#include "auth/browser_sign_in.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <vector>

#include "auth/account.h"
#include "core/log.h"
#include "core/percent.h"
#include "core/utf8.h"
#include "host/config.h"
#include "views/main_window.h"

namespace auth {
namespace {

// loopback_reply swaps the TITLE and BODY markers for text and inserts that text as HTML, so
// callers escape anything that is not their own fixed markup.
constexpr std::string_view kPageTemplate =
    "<!doctype html><meta charset=\"utf-8\"><title>Trellion</title>\n"
    "<style>body{margin:0;min-height:100vh;display:grid;place-items:center;background:#17181c;color:#f1f2f4;"
    "font:15px/1.5 -apple-system,Segoe UI,system-ui,sans-serif}\n"
    "main{max-width:360px;padding:28px 30px;border:1px solid #2e3138;border-left:3px solid #ffd92e}\n"
    "h1{margin:0 0 6px;font-size:20px}p{margin:0;color:#969ba7}b{color:#ffd92e;font-weight:600}</style>\n"
    "<main><h1>TITLE</h1><p>BODY</p></main>";

constexpr std::string_view kStartAgain = "Go back to Trellion and start again.";
// Bounds both the code and the state taken from the callback; is_callback_value refuses longer
// values.
constexpr std::size_t kMaxCallbackValue = 200;
// An email longer than this after trimming is left out of the URL entirely rather than cut short.
constexpr std::size_t kMaxEmailBytes = 254;

auto logger() {
    return core::log::get("app_lib::commands::auth");
}

// Searching resumes after the inserted text, so a replacement that contains `from` is not replaced
// again: "&" becoming "&amp;" stops after one pass.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Turns 16 random bytes into 32 hex digits, and throws rather than returning anything when
// RAND_bytes reports failure.
std::string random_uuid_hex() {
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw std::runtime_error("the system's random source failed");
    // Forces the version nibble to 4, and the next step forces the variant bits to 10, so 122 of
    // each UUID's 128 bits stay random.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    // Each byte becomes two digits, high nibble first: 0x3A gives "3a".
    for (unsigned char b : bytes) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0x0F]);
    }
    return out;
}

// Encodes each three bytes as four characters, with no padding. For a 32-byte SHA-256 digest, 10
// full groups give 40 characters and the 2 leftover bytes give 3 more, 43 in all.
std::string base64url(const unsigned char* data, std::size_t size) {
    constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < size; i += 3) {
        const unsigned v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out += {kAlphabet[(v >> 18) & 63], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63],
                kAlphabet[v & 63]};
    }
    // One leftover byte yields two characters and two leftover bytes yield three; no '=' is ever
    // appended.
    if (size - i == 1) {
        const unsigned v = data[i] << 16;
        out += {kAlphabet[(v >> 18) & 63], kAlphabet[(v >> 12) & 63]};
    } else if (size - i == 2) {
        const unsigned v = (data[i] << 16) | (data[i + 1] << 8);
        out += {kAlphabet[(v >> 18) & 63], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63]};
    }
    return out;
}

// Accepts 1 to 200 characters, only from the base64url alphabet, so a value needs no decoding and
// cannot carry '%' escapes, spaces or markup.
bool is_callback_value(std::string_view value) {
    if (value.empty() || value.size() > kMaxCallbackValue)
        return false;
    for (char c : value) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

// The words of a line split at runs of white space (Unicode's White_Space), as UTF-8.
std::vector<std::string> words_of(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    for (char32_t cp : core::decode_utf8(line)) {
        if (core::is_white_space(cp)) {
            // A word ends at each white-space code point, and the emptiness check keeps runs of
            // white space, or leading and trailing white space, from adding empty words.
            if (!word.empty())
                words.push_back(std::move(word));
            word.clear();
        } else {
            core::append_utf8(word, cp);
        }
    }
    if (!word.empty())
        words.push_back(std::move(word));
    return words;
}

// The sign-in's task: waits for the browser, then reports once if the sign-in is still the pending one.
void await_browser_sign_in(shell::App& app, std::shared_ptr<LoopbackListener> listener,
                           const std::string& state, const std::string& verifier) {
    // The lambdas capture flow, state and verifier by reference; this is sound because
    // browser_sign_in_flow returns before this frame ends.
    AuthFlow& flow = app.state<AuthFlow>();
    SignInSteps steps;
    steps.begin_exchange = [&] { return begin_exchange(flow, state); };
    steps.exchange = [&](const std::string& code) {
        return exchange_sign_in_code(app, code, state, verifier);
    };
    SignInResult result = browser_sign_in_flow(app.clock(), *listener, state, steps);
    // Drops this task's reference to the listener before reporting; if it is the last one, the
    // destructor closes the port and joins the I/O thread.
    listener.reset();

    {
        // A failed lock, no pending sign-in, or a different state means a cancel or a newer start
        // took over; then nothing is emitted and the window is not raised.
        auto pending = flow.pending_state.lock();
        if (!pending || !**pending || (**pending)->state != state)
            return;
        (*pending)->reset();
    }
    // The payload carries either "user" or "error"; the error can be kCancelled, kTimedOut or an
    // exchange failure text.
    core::json::Ordered payload = core::json::Ordered::object();
    if (result) {
        logger()->info("browser sign-in finished");
        payload["user"] = *result;
    } else {
        logger()->info("browser sign-in ended: {}", result.error());
        payload["error"] = result.error();
    }
    app.emit("auth:browser", payload);
    views::show_main_window(app);
}

}  // namespace

// Holds the lock only for the comparison.
bool is_pending_sign_in(AuthFlow& flow, std::string_view state) {
    auto pending = flow.pending_state.lock();
    return pending && **pending && (**pending)->state == state;
}

// The check and the flag are set under one lock, so a cancel cannot land between them; once
// exchanging is set, cancel_exchange_under_way may still clear the sign-in.
bool begin_exchange(AuthFlow& flow, std::string_view state) {
    auto pending = flow.pending_state.lock();
    if (!pending || !**pending || (**pending)->state != state)
        return false;
    (**pending)->exchanging = true;
    return true;
}

// 64 hex digits, used both as the PKCE verifier and as the state.
std::string random_secret() {
    return random_uuid_hex() + random_uuid_hex();
}

std::string pkce_challenge(std::string_view verifier) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    return base64url(digest, sizeof digest);
}

std::string sign_in_url(std::string_view site_origin, std::string_view challenge, std::string_view state,
                        std::uint16_t port, const std::optional<std::string>& email) {
    const std::string port_text = std::to_string(port);
    std::string url =
        std::string(site_origin) + "/desktop-auth?" +
        core::form_urlencode_pairs({{"challenge", challenge}, {"state", state}, {"port", port_text}});
    if (email) {
        // An email that is only white space or too long is dropped without notice, and the sign-in
        // still proceeds without it.
        const std::string_view trimmed = core::trim_white_space(*email);
        if (!trimmed.empty() && trimmed.size() <= kMaxEmailBytes)
            url += "&" + core::form_urlencode_pairs({{"email", trimmed}});
    }
    return url;
}

std::optional<Callback> parse_callback_request(std::string_view request) {
    // Only the request line counts. "GET /callback?code=ab&state=cd HTTP/1.1" gives the target
    // "/callback?code=ab&state=cd". The trailing CR is removed only when a newline ended the line.
    std::string_view line = request.substr(0, request.find('\n'));
    if (line.ends_with('\r') && request.find('\n') != std::string_view::npos)
        line.remove_suffix(1);
    if (line.empty())
        return std::nullopt;
    const std::vector<std::string> words = words_of(line);
    // The method and the target are required; the version word is not checked.
    if (words.size() < 2)
        return std::nullopt;
    const std::string& target = words[1];
    constexpr std::string_view kPrefix = "/callback?";
    if (!target.starts_with(kPrefix))
        return std::nullopt;

    std::optional<std::string> code, state;
    std::string_view query = std::string_view(target).substr(kPrefix.size());
    // Splits the query at each '&' and each piece at its first '='. Pieces without '=' and unknown
    // keys are skipped, and a repeated key keeps its last value.
    for (;;) {
        const std::size_t amp = query.find('&');
        const std::string_view piece = query.substr(0, amp);
        const std::size_t eq = piece.find('=');
        if (eq != std::string_view::npos) {
            const std::string_view key = piece.substr(0, eq);
            if (key == "code")
                code = std::string(piece.substr(eq + 1));
            else if (key == "state")
                state = std::string(piece.substr(eq + 1));
        }
        if (amp == std::string_view::npos)
            break;
        query.remove_prefix(amp + 1);
    }
    // Values are not percent-decoded, and because '%' fails is_callback_value, an encoded value
    // makes the whole request unmatched.
    if (!code || !state || !is_callback_value(*code) || !is_callback_value(*state))
        return std::nullopt;
    return Callback{std::move(*code), std::move(*state)};
}

// '&' is escaped first, so the entities added afterwards are not escaped a second time.
std::string html_escape(std::string_view text) {
    std::string out(text);
    replace_all(out, "&", "&amp;");
    replace_all(out, "<", "&lt;");
    replace_all(out, ">", "&gt;");
    replace_all(out, "\"", "&quot;");
    return out;
}

// Content-Length counts the bytes of the filled page. Each reply serves a single request, and
// no-store keeps the result page out of the browser cache.
std::string loopback_reply(std::string_view title, std::string_view body) {
    std::string page(kPageTemplate);
    replace_all(page, "TITLE", title);
    replace_all(page, "BODY", body);
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
           std::to_string(page.size()) + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + page;
}

std::string wrong_state_reply() {
    return loopback_reply("That sign-in is not this app's", kStartAgain);
}

// Only the failure text is escaped, because it comes from the exchange; the fixed success page
// keeps its intended <b> markup.
std::string result_reply(const SignInResult& result) {
    if (result)
        return loopback_reply("You're signed in", "Go back to <b>Trellion</b>. You can close this tab.");
    if (result.error() == kCancelled)
        return loopback_reply("That sign-in was cancelled", kStartAgain);
    return loopback_reply("Sign-in did not finish", html_escape(result.error()));
}

SignInResult browser_sign_in_flow(core::Clock& clock, LoopbackListener& listener, const std::string& state,
                                  const SignInSteps& steps, core::Duration limit) {
    // One deadline covers the whole flow; each accept waits at most until it.
    const core::Instant deadline = clock.now() + limit;
    for (;;) {
        LoopbackListener::ConnectionPtr connection = listener.accept(clock, deadline);
        if (!connection)
            return core::fail(kTimedOut);
        // A slow connection can hold the loop for at most kRequestReadLimit (5 s), and never past
        // the overall deadline.
        const core::Instant read_deadline = std::min(clock.now() + kRequestReadLimit, deadline);
        std::optional<std::string> head = listener.read_head(clock, connection, read_deadline);
        // read_head has already dropped a connection whose head did not arrive in time or broke
        // off, so the loop just waits for the next connection.
        if (!head)
            continue;
        // The bytes are made valid UTF-8 first, so words_of can decode them.
        std::optional<Callback> callback = parse_callback_request(core::to_valid_utf8(*head));
        if (!callback) {
            // Any request other than a well-formed callback gets a 404, and the flow keeps
            // waiting.
            listener.reply(connection, std::string(kNotFoundReply));
            continue;
        }
        // A callback carrying another state gets an explanatory page but does not end this flow.
        if (callback->state != state) {
            listener.reply(connection, wrong_state_reply());
            continue;
        }
        // The code is exchanged only if the sign-in is still pending; either way the browser gets
        // the page for the result before it is returned.
        SignInResult result =
            steps.begin_exchange() ? steps.exchange(callback->code) : SignInResult(core::fail(kCancelled));
        listener.reply(connection, result_reply(result));
        return result;
    }
}

core::Result<std::string> auth_browser_start(shell::App& app, const std::optional<std::string>& email) {
    // Both secrets are fresh on each start. Overwriting the pending state supersedes any earlier
    // task, which will then report nothing.
    std::string verifier = random_secret();
    std::string state = random_secret();

    auto bound = LoopbackListener::bind();
    if (!bound)
        return core::fail("Could not start the sign-in listener: " + bound.error());
    std::shared_ptr<LoopbackListener> listener = std::move(*bound);
    const std::uint16_t port = listener->port();
    {
        auto pending = app.state<AuthFlow>().pending_state.lock();
        // A poisoned lock ends the start with its error; dropping the listener here closes the
        // port.
        if (!pending)
            return std::move(pending).take_error();
        **pending = PendingSignIn{state};
    }
    // The URL is built before `state` is moved into the task.
    std::string url =
        sign_in_url(app.state<host::Endpoints>().site_origin, pkce_challenge(verifier), state, port, email);
    logger()->info("browser sign-in listening on 127.0.0.1:{}", port);
    // The task owns the listener, the state and the verifier, but captures app by reference, so
    // app must outlive the task.
    app.runtime().spawn("auth-browser-sign-in",
                        [&app, listener = std::move(listener), state = std::move(state),
                         verifier = std::move(verifier)]() mutable {
                            await_browser_sign_in(app, std::move(listener), state, verifier);
                        });
    return url;
}

// Clears any pending sign-in. Its task keeps listening, answers a later callback with the
// cancelled page or times out, and then reports nothing.
void auth_browser_cancel(shell::App& app) {
    if (auto pending = app.state<AuthFlow>().pending_state.lock())
        (*pending)->reset();
}

// Clears the sign-in only once its code is being exchanged; exchange_sign_in_code then finds its
// state no longer pending.
void cancel_exchange_under_way(shell::App& app) {
    auto pending = app.state<AuthFlow>().pending_state.lock();
    if (pending && **pending && (**pending)->exchanging)
        (*pending)->reset();
}

}  // namespace auth
