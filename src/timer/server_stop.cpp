#include "timer/server_stop.h"

#include "auth/token.h"
#include "core/log.h"
#include "timer/running.h"

namespace timer {

DataId response_data_id(const core::json::Json& body) {
    if (!body.is_object())
        return {};
    auto data = body.find("data");
    if (data == body.end())
        return {};
    if (data->is_null())
        return {DataId::Kind::DataNull, {}};
    if (data->is_object())
        if (auto id = data->find("id"); id != data->end() && id->is_string())
            return {DataId::Kind::Id, id->get<std::string>()};
    return {};
}

StopAnswer stop_timer_on_server(shell::App& app, const auth::AuthToken& token,
                                const std::string& workspace_id, const std::string& reason,
                                std::uint64_t idle_seconds) {
    auto log = core::log::get("app_lib::session::idle_watchdog");
    if (token.status != auth::TokenStatus::Present) {
        log->warn("Timer stop: no auth token");
        return std::nullopt;
    }
    core::json::Ordered body = {{"reason", reason}, {"idleSeconds", idle_seconds}};
    auto answer = shared_session_client().send_ex(
        workspace_post(app, token.token, workspace_id, "/time/timer/stop", core::json::dump(body)));
    if (auto* failure = std::get_if<core::http::Failure>(&answer)) {
        log->warn("Timer stop: server request failed ({})", failure->text);
        return std::nullopt;
    }
    auto& response = std::get<core::http::Response>(answer);
    if (response.status < 200 || response.status > 299) {
        log->warn("Timer stop: server answered {}", core::http::status_line_text(response.status));
        return std::nullopt;
    }
    auto parsed = core::json::parse(response.body);
    if (!parsed)
        return std::nullopt;
    DataId id = response_data_id(*parsed);
    if (id.kind == DataId::Kind::NoUsableData)
        return std::nullopt;
    return id;
}

}  // namespace timer
