#include "activity/activity_sync.h"

#include "activity/upload.h"
#include "auth/token.h"
#include "core/http_curl.h"
#include "core/json.h"
#include "core/log.h"
#include "core/percent.h"
#include "core/utf8.h"
#include "host/config.h"

namespace activity {
namespace {

auto sync_log() {
    return core::log::get("app_lib::session::activity_sync");
}

bool is_service_error_body(std::string_view body) {
    auto json = core::json::parse(body);
    return json && json->is_object() && json->contains("message") && (*json)["message"].is_string();
}

// The body as text for a message, at most kAnswerBodyLimit bytes of it; "…" marks a cut.
std::string body_for_message(const core::http::Response& response) {
    std::string_view body = response.body;
    const bool cut = response.body_cut || body.size() > kAnswerBodyLimit;
    if (!cut)
        return core::to_valid_utf8(body);
    body = body.substr(0, kAnswerBodyLimit);
    // Drop a character the cut split in two.
    for (int i = 0; i < 3 && !core::is_valid_utf8(body) && static_cast<unsigned char>(body.back()) >= 0x80;
         ++i)
        body.remove_suffix(1);
    return core::to_valid_utf8(body) + "\u2026";
}

}  // namespace

PostOutcome classify_post_answer(const core::http::SendResult& answer) {
    if (const auto* failure = std::get_if<core::http::Failure>(&answer))
        return {PostKind::Transient, failure->text, false};
    const auto& response = std::get<core::http::Response>(answer);
    int status = response.status;
    if (status >= 200 && status <= 299)
        return {PostKind::Ok, {}};
    std::string message = "HTTP " + core::http::status_line_text(status) + ": " + body_for_message(response);
    if (status == 404)
        return {is_service_error_body(response.body) ? PostKind::NotThere : PostKind::Transient,
                std::move(message)};
    if (status == 400 || status == 422)
        return {PostKind::Refused, std::move(message)};
    return {PostKind::Transient, std::move(message)};
}

PostOutcome post_json_authorized(const std::string& url, const std::string& token,
                                 const std::string& json_body) {
    auto client = core::http::make_client(
        {std::chrono::duration_cast<std::chrono::milliseconds>(kSyncRequestTimeout), std::nullopt});
    return post_json_with(*client, url, token, json_body);
}

PostOutcome post_json_with(core::http::Client& client, const std::string& url, const std::string& token,
                           const std::string& json_body) {
    core::http::Request request;
    request.method = "POST";
    request.url = url;
    request.headers = {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}};
    request.body = json_body;
    request.keep_body = kAnswerBodyLimit;
    return classify_post_answer(client.send_ex(request));
}

std::string heartbeat_url(std::string_view api_base, std::string_view workspace_id) {
    return std::string(api_base) + "/workspaces/" + core::percent_encode_path_segment(workspace_id) +
           "/time/timer/heartbeat";
}

std::optional<std::string> read_sync_token(shell::App& app) {
    auto stored = auth::read_stored_token(app);
    if (!stored) {
        sync_log()->warn("Activity sync: failed to read auth token: {}", stored.error());
        return std::nullopt;
    }
    return *stored;
}

core::Result<void> start_activity_sync(shell::App& app, const std::string& workspace_id,
                                       const std::string& project_id) {
    ActivitySyncState& sync = app.state<ActivitySyncState>();
    if (auto sent = signal_stop(sync.stop_signal); !sent)
        return sent;
    auto path = database_path(app.state<DbState>());
    if (!path)
        return std::move(path).take_error();
    if (path->empty())
        return core::fail("Could not resolve database path for activity sync");

    auto receiver = replace_stop_signal(sync.stop_signal);
    if (!receiver)
        return std::move(receiver).take_error();
    ActivitySyncTaskInputs inputs{&app, workspace_id, project_id, *path, std::move(*receiver)};
    app.runtime().spawn("activity-sync",
                        [inputs = std::move(inputs)]() mutable { activity_sync_loop(std::move(inputs)); });
    return {};
}

core::Result<void> stop_activity_sync(ActivitySyncState& state) {
    return signal_stop(state.stop_signal);
}

void activity_sync_loop(ActivitySyncTaskInputs in) {
    shell::App& app = *in.app;
    core::Clock& clock = app.clock();
    auto log = sync_log();
    log->info("Activity sync: started (workspace={}, project={})", in.workspace_id, in.project_id);
    const std::string api_base = app.state<host::Endpoints>().api_base;
    PostJson post = post_json_authorized;
    if (auto* transport = app.try_state<SyncTransport>())
        post = transport->post;
    auto upload = [&](const std::string& token) {
        upload_pending_entries(UploadContext{api_base, in.db_path, in.workspace_id, token, &clock, post});
    };

    std::optional<core::Instant> last_pass;
    bool stop_requested = false;
    while (true) {
        if (auto token = read_sync_token(app)) {
            PostOutcome beat = post(heartbeat_url(api_base, in.workspace_id), *token, "{}");
            if (beat.kind != PostKind::Ok)
                log->warn("Activity sync: heartbeat failed: {}", beat.message);
            bool due = !last_pass || clock.now() - *last_pass >= kPassInterval;
            if (due) {
                upload(*token);
                last_pass = clock.now();
            }
        } else {
            log->info("Activity sync: no auth token \u2014 skipping pass");
        }
        // A stop that came during the round ends the loop at once.
        if (in.stop.get())
            break;
        if (clock.wait_for(kRoundWait, {&in.stop})) {
            stop_requested = true;
            break;
        }
    }
    if (stop_requested) {
        clock.sleep_for(kStopGrace);
        if (auto token = read_sync_token(app))
            upload(*token);
    }
    log->info("Activity sync: stopped");
}

}  // namespace activity
