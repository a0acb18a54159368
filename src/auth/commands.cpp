/*
 * Registers the auth commands on the host's command table. Each handler reads its named arguments
 * and passes the first argument error back unchanged. It then calls the matching auth function and
 * turns the result into JSON, answering null when there is nothing to return. forget_session and
 * auth_browser_cancel run synchronously; the others run asynchronously.
 */
#include "auth/commands.h"

#include "auth/account.h"
#include "auth/browser_sign_in.h"
#include "auth/service_requests.h"
#include "auth/token.h"
#include "host/dispatcher.h"

namespace auth {

void register_commands(host::CommandTable& table) {
    using host::Call;
    using host::Json;
    using host::Runs;

    table.add("api_request", Runs::Async, [](Call& call) -> core::Result<Json> {
        auto method = call.args.text("method");
        if (!method)
            return std::move(method).take_error();
        auto path = call.args.text("path");
        if (!path)
            return std::move(path).take_error();
        auto body = call.args.optional_json("body");
        if (!body)
            return std::move(body).take_error();
        // The body is optional JSON. A failed request passes its error through, and a response is
        // converted by api_response_to_json.
        auto response = api_request(call.app, *method, *path, *body);
        if (!response)
            return std::move(response).take_error();
        return api_response_to_json(*response);
    });

    table.add("forget_session", Runs::Sync, [](Call& call) -> core::Result<Json> {
        forget_session(call.app);
        return host::null_answer();
    });

    table.add("auth_browser_start", Runs::Async, [](Call& call) -> core::Result<Json> {
        auto email = call.args.optional_text("email");
        if (!email)
            return std::move(email).take_error();
        auto url = auth_browser_start(call.app, *email);
        if (!url)
            return std::move(url).take_error();
        return Json(*url);
    });

    table.add("auth_browser_cancel", Runs::Sync, [](Call& call) -> core::Result<Json> {
        auth_browser_cancel(call.app);
        return host::null_answer();
    });

    table.add("auth_session", Runs::Async,
              [](Call& call) -> core::Result<Json> { return auth_session(call.app); });

    table.add("auth_sign_out", Runs::Async, [](Call& call) -> core::Result<Json> {
        auth_sign_out(call.app);
        return host::null_answer();
    });
}

}  // namespace auth
