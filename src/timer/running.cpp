/*
 * Holds the HTTP helpers for the workspace timer API and the search for a running timer across
 * workspaces. Requests are built from the api base in app state with a bearer token and go through
 * a shared client. get_authorized turns an answer into a parsed JSON body plus the server's Date
 * header, or into a FetchError. fetch_current_timer parses one workspace's answer into a
 * RunningTimer, measuring elapsed seconds against the server's date when it has one.
 * find_running_timer lists the workspaces and fetches each timer as a parallel runtime job.
 * pick_running_timer then returns the first timer in workspace order, with a flag for failures
 * other than statuses 402 to 404.
 */
#include "timer/running.h"

#include <memory>
#include <mutex>

#include "auth/token.h"
#include "core/http_curl.h"
#include "core/notify.h"
#include "core/percent.h"
#include "core/runtime.h"
#include "host/config.h"

namespace timer {
namespace {

// Only tabs and printable ASCII pass. A Date header with any other byte yields no date, and
// elapsed then uses the local clock.
std::optional<core::UtcTime> date_header(const core::http::Response& response) {
    auto value = response.header("date");
    if (!value)
        return std::nullopt;
    for (unsigned char c : *value)
        if (c != '\t' && (c < 0x20 || c > 0x7E))
            return std::nullopt;
    return core::parse_rfc2822(*value);
}

// A missing or non-string member gives none; an empty string is still returned.
std::optional<std::string> text_member(const core::json::Json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

std::unique_ptr<core::http::Client> make_session_client(std::chrono::milliseconds timeout) {
    auto built = core::http::make_client({timeout, std::nullopt});
    // If a client with this timeout cannot be built, a default-configured client is used instead.
    return built ? std::move(built) : core::http::make_client({});
}

core::http::Client& shared_session_client() {
    // A function-local static, so it is built once, on the first call.
    static const std::unique_ptr<core::http::Client> client = make_session_client(kSessionClientTimeout);
    return *client;
}

std::string workspace_path(std::string_view workspace_id, std::string_view rest) {
    // The workspace id is percent-encoded as one path segment, while rest is appended unchanged.
    return "/workspaces/" + core::percent_encode_path_segment(workspace_id) + std::string(rest);
}

std::string workspace_url(shell::App& app, std::string_view workspace_id, std::string_view rest) {
    return app.state<host::Endpoints>().api_base + workspace_path(workspace_id, rest);
}

core::http::Request workspace_post(shell::App& app, const std::string& token, std::string_view workspace_id,
                                   std::string_view rest, std::string json_body) {
    return core::http::Request{"POST",
                               workspace_url(app, workspace_id, rest),
                               {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}},
                               std::move(json_body)};
}

std::int64_t unix_seconds(core::WallTime t) {
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

// A missing token, a transport failure or a body that is not JSON gives failed(). A status outside
// 2xx keeps its code, which pick_running_timer inspects.
AuthorizedResult get_authorized(shell::App& app, const auth::AuthToken& token, std::string_view path) {
    if (token.status != auth::TokenStatus::Present)
        return FetchError::failed();
    core::http::Request request{"GET",
                                app.state<host::Endpoints>().api_base + std::string(path),
                                {{"Authorization", "Bearer " + token.token}},
                                std::nullopt};
    auto answer = shared_session_client().send_ex(request);
    auto* response = std::get_if<core::http::Response>(&answer);
    if (!response)
        return FetchError::failed();
    if (response->status < 200 || response->status > 299)
        return FetchError::with_status(static_cast<std::uint16_t>(response->status));
    auto server_date = date_header(*response);
    auto body = core::json::parse(response->body);
    if (!body)
        return FetchError::failed();
    return Authorized{std::move(*body), server_date};
}

// Absent section fields are written as JSON null rather than left out.
core::json::Ordered running_timer_json(const RunningTimer& t) {
    auto optional_text = [](const std::optional<std::string>& v) {
        return v ? core::json::Ordered(*v) : core::json::Ordered(nullptr);
    };
    core::json::Ordered out = core::json::Ordered::object();
    out["id"] = t.id;
    out["workspaceId"] = t.workspace_id;
    out["projectCode"] = t.project_code;
    out["taskCode"] = t.task_code;
    out["taskTitle"] = t.task_title;
    out["sectionId"] = optional_text(t.section_id);
    out["sectionName"] = optional_text(t.section_name);
    out["startedAt"] = t.started_at;
    out["elapsed"] = t.elapsed;
    out["observedAtMs"] = t.observed_at_ms;
    return out;
}

std::string running_timer_to_json(const RunningTimer& timer) {
    return core::json::dump(running_timer_json(timer));
}

// A missing or null data member means no timer. Data that is not an object, or that lacks a
// parsable startedAt, id, projectCode or taskCode, is unreadable, and fetch_current_timer reports
// that as a failure. taskTitle defaults to empty.
ParsedTimer parse_running_timer(const core::json::Json& answer, const std::string& workspace_id,
                                std::optional<core::UtcTime> server_date, core::WallTime now) {
    if (!answer.is_object())
        return NoTimer{};
    auto data = answer.find("data");
    if (data == answer.end() || data->is_null())
        return NoTimer{};
    if (!data->is_object())
        return UnreadableTimer{};
    auto started_text = text_member(*data, "startedAt");
    auto started = started_text ? core::parse_rfc3339(*started_text) : std::nullopt;
    if (!started)
        return UnreadableTimer{};
    // The server's Date is used when it parsed, so a wrong local clock does not distort elapsed.
    core::UtcTime reference = server_date ? *server_date : core::UtcTime(now.time_since_epoch());
    auto id = text_member(*data, "id");
    auto project = text_member(*data, "projectCode");
    auto task = text_member(*data, "taskCode");
    if (!id || !project || !task)
        return UnreadableTimer{};
    RunningTimer t;
    t.id = std::move(*id);
    t.workspace_id = workspace_id;
    t.project_code = std::move(*project);
    t.task_code = std::move(*task);
    t.task_title = text_member(*data, "taskTitle").value_or("");
    t.section_id = text_member(*data, "sectionId");
    t.section_name = text_member(*data, "sectionName");
    t.started_at = std::move(*started_text);
    // Both instants may lie anywhere from 1677 to 2262: their difference overflows in nanoseconds, not
    // in whole seconds. A fraction of the start past the reference's takes one second off.
    const auto whole = std::chrono::floor<std::chrono::seconds>(reference) -
                       std::chrono::floor<std::chrono::seconds>(*started);
    // Example: a reference of 10:00:05.200 and a start of 10:00:02.700 give whole = 3 s. The
    // fractions 0.2 < 0.7 cause a borrow, so elapsed is 2, the 2.5 s gap truncated.
    const bool borrow = reference - std::chrono::floor<std::chrono::seconds>(reference) <
                        *started - std::chrono::floor<std::chrono::seconds>(*started);
    // A start later than the reference clamps to 0.
    t.elapsed = std::max<std::int64_t>(0, whole.count() - (borrow ? 1 : 0));
    // observed_at_ms is always the local now, even when the server's date set elapsed.
    t.observed_at_ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    return t;
}

TimerFetch fetch_current_timer(shell::App& app, const auth::AuthToken& token,
                               const std::string& workspace_id) {
    auto answer = get_authorized(app, token, workspace_path(workspace_id, "/time/timer/current"));
    if (auto* error = std::get_if<FetchError>(&answer))
        return *error;
    auto& ok = std::get<Authorized>(answer);
    ParsedTimer parsed = parse_running_timer(ok.body, workspace_id, ok.server_date, app.clock().wall_now());
    if (auto* timer = std::get_if<RunningTimer>(&parsed))
        return std::optional<RunningTimer>(std::move(*timer));
    // An unreadable timer is a failure, not an absence of a timer.
    if (std::holds_alternative<UnreadableTimer>(parsed))
        return FetchError::failed();
    return std::optional<RunningTimer>();
}

std::vector<std::string> collect_ids(const core::json::Json& records) {
    std::vector<std::string> ids;
    if (!records.is_array())
        return ids;
    // Records that are not objects, or that have no string id, are skipped.
    for (const auto& record : records)
        if (auto id = record.is_object() ? text_member(record, "id") : std::nullopt)
            ids.push_back(std::move(*id));
    return ids;
}

TimerLookup pick_running_timer(const std::vector<TimerFetch>& results) {
    bool failed = false;
    for (const TimerFetch& result : results) {
        // The first workspace in list order with a timer wins, and failed is then reported false
        // even if earlier fetches failed.
        if (auto* timer = std::get_if<std::optional<RunningTimer>>(&result)) {
            if (*timer)
                return {false, *timer};
            continue;
        }
        const FetchError& error = std::get<FetchError>(result);
        // A 402, 403 or 404 counts as no timer; any other error sets failed. For example, statuses
        // [404, 500] give {true, none}, and [403, no timer] gives {false, none}.
        bool counts_as_none =
            error.kind == FetchError::Kind::Status && error.status >= 402 && error.status <= 404;
        failed = failed || !counts_as_none;
    }
    return {failed, std::nullopt};
}

std::optional<std::vector<std::string>> fetch_workspace_ids(shell::App& app, const auth::AuthToken& token) {
    auto answer = get_authorized(app, token, "/workspaces");
    auto* ok = std::get_if<Authorized>(&answer);
    if (!ok)
        return std::nullopt;
    std::vector<std::string> ids;
    // A body without a data member yields an empty list, not a failure.
    if (ok->body.is_object())
        if (auto data = ok->body.find("data"); data != ok->body.end())
            ids = collect_ids(*data);
    return ids;
}

TimerLookup find_running_timer_in(shell::App& app, const auth::AuthToken& token,
                                  const std::vector<std::string>& workspace_ids) {
    struct Fetches {
        std::mutex mutex;
        std::vector<TimerFetch> results;
        std::size_t left = 0;
        core::Notify all_done;
    };
    auto fetches = std::make_shared<Fetches>();
    // Each slot starts as failed, so a job that never runs leaves a failure in its place.
    fetches->results.assign(workspace_ids.size(), FetchError::failed());
    fetches->left = workspace_ids.size();
    // Counts a fetch in when its job ends, or when the runtime drops the job unrun (shutting down): a
    // fetch without an outcome of its own stays failed.
    struct Done {
        explicit Done(std::shared_ptr<Fetches> f) : fetches(std::move(f)) {}
        Done(const Done&) = delete;
        Done& operator=(const Done&) = delete;
        // Runs when the last copy of a job drops its Done, whether the job ran or was discarded.
        // The last Done to go notifies the waiter.
        ~Done() {
            std::lock_guard lock(fetches->mutex);
            if (--fetches->left == 0)
                fetches->all_done.notify_one();
        }
        std::shared_ptr<Fetches> fetches;
    };
    for (std::size_t i = 0; i < workspace_ids.size(); ++i) {
        auto done = std::make_shared<Done>(fetches);
        // The index i keeps each result in its workspace's slot whatever the finishing order.
        // token and id are copied into the job, while app is captured by reference.
        app.runtime().post([&app, token, id = workspace_ids[i], i, done] {
            TimerFetch result = FetchError::failed();
            // An exception from the fetch leaves the result failed instead of escaping the job.
            try {
                result = fetch_current_timer(app, token, id);
            } catch (...) {
            }
            std::lock_guard lock(done->fetches->mutex);
            done->fetches->results[i] = std::move(result);
        });
    }
    // With no ids there is no Done to notify, so waiting would never end.
    if (!workspace_ids.empty())
        core::wait_off_pool(fetches->all_done);
    std::lock_guard lock(fetches->mutex);
    return pick_running_timer(fetches->results);
}

TimerLookup find_running_timer(shell::App& app, const auth::AuthToken& token) {
    auto ids = fetch_workspace_ids(app, token);
    // A failed workspace listing reports failed with no timer.
    if (!ids)
        return {true, std::nullopt};
    return find_running_timer_in(app, token, *ids);
}

}  // namespace timer
