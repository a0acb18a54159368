#include "auth/account.h"

#include <variant>

#include "auth/account_hooks.h"
#include "auth/browser_sign_in.h"
#include "auth/service_requests.h"
#include "auth/token.h"
#include "core/log.h"
#include "host/config.h"

namespace auth {
namespace {

auto logger() {
    return core::log::get("app_lib::commands::auth");
}

const std::string& api_base(shell::App& app) {
    return app.state<host::Endpoints>().api_base;
}

core::http::Request json_post(std::string url, const core::json::Ordered& body) {
    core::http::Request request{"POST", std::move(url), {}, core::json::dump(body)};
    request.headers.emplace_back("Content-Type", "application/json");
    return request;
}

// An answer whose head came counts even when its body broke off: the body is then unreadable.
struct Answer {
    int status = 0;
    std::optional<std::string> body;
};
std::variant<Answer, core::http::Failure> send(const core::http::Request& request) {
    auto client = build_api_client();
    core::http::SendResult sent = client->send_ex(request);
    if (auto* failure = std::get_if<core::http::Failure>(&sent)) {
        if (failure->head)
            return Answer{failure->head->status, std::nullopt};
        return std::move(*failure);
    }
    auto& response = std::get<core::http::Response>(sent);
    return Answer{response.status, std::move(response.body)};
}

std::optional<core::json::Ordered> parse_body(const std::optional<std::string>& body) {
    if (!body)
        return std::nullopt;
    return core::json::parse_ordered(*body);
}

// The service's sign-out for `token`; its answer does not matter.
void revoke(shell::App& app, const std::string& token) {
    core::http::Request request = json_post(api_base(app) + "/auth/sign-out", core::json::Ordered::object());
    request.headers.emplace_back("Authorization", "Bearer " + token);
    (void)send(request);
}

bool is_success(int status) {
    return status >= 200 && status <= 299;
}

// `issued` receives a usable token of a success answer, also when the answer is refused for another
// reason.
core::Result<SignInGrant> read_grant(int status, const std::optional<std::string>& body,
                                     std::optional<std::string>& issued) {
    if (!is_success(status)) {
        const core::json::Json error_body = core::json::parse(body.value_or("")).value_or(nullptr);
        return core::fail(error_message_from_body(error_body, kSignInExpired));
    }
    const core::json::Ordered parsed = parse_body(body).value_or(nullptr);

    const core::json::Ordered* data = nullptr;
    if (parsed.is_object()) {
        auto it = parsed.find("data");
        if (it != parsed.end() && it->is_object())
            data = &*it;
    }
    const auto member = [&](const char* key) -> const core::json::Ordered* {
        if (!data)
            return nullptr;
        auto it = data->find(key);
        return it == data->end() ? nullptr : &*it;
    };
    const core::json::Ordered* token = member("token");
    const core::json::Ordered* user = member("user");
    // An empty token could never authorise anything, and the web interface needs a user object.
    if (!token || !token->is_string() || token->get_ref<const std::string&>().empty())
        return core::fail(kSignInIncomplete);
    issued = token->get<std::string>();
    if (!user || !user->is_object())
        return core::fail(kSignInIncomplete);
    return SignInGrant{*issued, *user};
}

}  // namespace

core::Result<core::json::Ordered> exchange_sign_in_code(shell::App& app, const std::string& code,
                                                        const std::string& state,
                                                        const std::string& verifier) {
    core::json::Ordered body = core::json::Ordered::object();
    body["code"] = code;
    body["verifier"] = verifier;
    auto sent = send(json_post(api_base(app) + "/desktop/token", body));
    if (auto* failure = std::get_if<core::http::Failure>(&sent)) {
        logger()->warn("the sign-in exchange got no answer: {}", failure->text);
        return core::fail(kExchangeUnreachable);
    }
    std::optional<std::string> issued;
    auto grant = read_grant(std::get<Answer>(sent).status, std::get<Answer>(sent).body, issued);
    if (!grant) {
        // The service handed out a token this sign-in will not use: it must not stay valid.
        if (issued) {
            logger()->info("the sign-in answer was refused; revoking the token it carried");
            revoke(app, *issued);
        }
        return std::move(grant).take_error();
    }
    const std::string& token_text = grant->token;

    AuthFlow& flow = app.state<AuthFlow>();
    const auto cancelled = [&] {
        logger()->info("the sign-in stopped being pending during the exchange; revoking its token");
        revoke(app, token_text);
        return core::fail(kCancelled);
    };
    if (!is_pending_sign_in(flow, state))
        return cancelled();
    // A new user: no coach history, no recording consent yet.
    account_changed(app);
    // The store may wait on a keyring's unlock prompt, so it runs without the sign-in lock: a cancel
    // meanwhile never waits, and the token is taken back afterwards.
    if (auto stored = store_token(app, kAuthTokenTarget, token_text); !stored) {
        revoke(app, token_text);
        return std::move(stored).take_error();
    }
    if (!is_pending_sign_in(flow, state)) {
        // Unless a newer sign-in has stored its own token since.
        if (stored_token(app) == token_text)
            delete_credential(app, kAuthTokenTarget);
        return cancelled();
    }
    return std::move(grant->user);
}

core::Result<SignInGrant> read_exchange_answer(int status, const std::optional<std::string>& body) {
    std::optional<std::string> issued;
    return read_grant(status, body, issued);
}

SessionUser session_user(const core::json::Ordered& answer) {
    if (answer.is_null())
        return {SessionUser::Kind::SignedOut, nullptr};
    if (!answer.is_object())
        return {};
    auto it = answer.find("user");
    if (it == answer.end())
        return {};
    if (it->is_null())
        return {SessionUser::Kind::SignedOut, nullptr};
    if (it->is_object())
        return {SessionUser::Kind::User, *it};
    return {};
}

core::Result<core::json::Ordered> auth_session(shell::App& app) {
    std::optional<std::string> token = stored_token(app);
    if (!token)
        return core::json::Ordered(nullptr);
    core::http::Request request{"GET", api_base(app) + "/auth/get-session", {}, std::nullopt};
    request.headers.emplace_back("Authorization", "Bearer " + *token);
    auto sent = send(request);
    if (auto* failure = std::get_if<core::http::Failure>(&sent))
        return core::fail(failure->text);
    const Answer& answer = std::get<Answer>(sent);
    if (answer.status == 401) {
        forget_session(app);
        return core::json::Ordered(nullptr);
    }
    if (!is_success(answer.status))
        return core::fail("HTTP " + core::http::status_line_text(answer.status));
    std::optional<core::json::Ordered> parsed = parse_body(answer.body);
    if (!parsed)
        return core::fail(kSessionNotJson);
    SessionUser outcome = session_user(*parsed);
    switch (outcome.kind) {
        case SessionUser::Kind::SignedOut:
            forget_session(app);
            return core::json::Ordered(nullptr);
        case SessionUser::Kind::Unexpected:
            return core::fail(kSessionUnexpected);
        case SessionUser::Kind::User:
            break;
    }
    return std::move(outcome.user);
}

void auth_sign_out(shell::App& app) {
    // An exchange already under way would otherwise sign the user back in; a sign-in still waiting for
    // the browser is a new one of the user's and goes on.
    cancel_exchange_under_way(app);
    account_changed(app);
    if (std::optional<std::string> token = stored_token(app))
        revoke(app, *token);
    forget_session(app);
}

}  // namespace auth
