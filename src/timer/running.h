#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "auth/token.h"
#include "core/http.h"
#include "core/json.h"
#include "core/time_text.h"
#include "shell/app.h"

// The running timer on the service: the shared client of the timer session services, the
// authorised GET they use, and the lookup over every workspace of the user.
namespace timer {

inline constexpr std::chrono::seconds kSessionClientTimeout{6};

// One client for every timer session service (6 s in all per request, no user agent), built on
// first use.
core::http::Client& shared_session_client();
// A client like the shared one with another total limit (a default client when that cannot be built).
std::unique_ptr<core::http::Client> make_session_client(std::chrono::milliseconds timeout);

struct FetchError {
    enum class Kind { Status, Failed };
    Kind kind = Kind::Failed;
    std::uint16_t status = 0;  // for Status
    static FetchError failed() { return {}; }
    static FetchError with_status(std::uint16_t code) { return {Kind::Status, code}; }
};

struct Authorized {
    core::json::Json body;
    std::optional<core::UtcTime> server_date;  // from the answer's Date header
};
using AuthorizedResult = std::variant<Authorized, FetchError>;

// GET API_BASE + path with `token`, read once by the caller for all of its requests; a token that is
// not present means no request.
AuthorizedResult get_authorized(shell::App& app, const auth::AuthToken& token, std::string_view path);

struct RunningTimer {
    std::string id;
    std::string workspace_id;
    std::string project_code;
    std::string task_code;
    std::string task_title;
    std::optional<std::string> section_id;
    std::optional<std::string> section_name;
    std::string started_at;  // as the service sent it
    std::int64_t elapsed = 0;
    std::int64_t observed_at_ms = 0;
    bool operator==(const RunningTimer&) const = default;
};

// {"id","workspaceId","projectCode","taskCode","taskTitle","sectionId","sectionName","startedAt",
// "elapsed","observedAtMs"}, absent sections as null.
core::json::Ordered running_timer_json(const RunningTimer& timer);
std::string running_timer_to_json(const RunningTimer& timer);

// What one current-timer answer says.
struct NoTimer {};
struct UnreadableTimer {};
using ParsedTimer = std::variant<NoTimer, RunningTimer, UnreadableTimer>;

// A `data` that is null or missing is no timer. A `data` that is there but cannot be read (a
// `startedAt` without an offset, a missing id or code) is not taken for "no timer": callers that
// end a local session on "no timer" would otherwise stop tracking a timer that still runs.
ParsedTimer parse_running_timer(const core::json::Json& answer, const std::string& workspace_id,
                                std::optional<core::UtcTime> server_date, core::WallTime now);

// A timer, none, or why it could not be known.
using TimerFetch = std::variant<std::optional<RunningTimer>, FetchError>;
TimerFetch fetch_current_timer(shell::App& app, const auth::AuthToken& token,
                               const std::string& workspace_id);

// The text `id` of each element that has one, in order.
std::vector<std::string> collect_ids(const core::json::Json& records);
// The ids of the user's workspaces; none when the list could not be had.
std::optional<std::vector<std::string>> fetch_workspace_ids(shell::App& app, const auth::AuthToken& token);

// The outcome of a lookup over several workspaces: a timer, none, or failed.
struct TimerLookup {
    bool failed = false;
    std::optional<RunningTimer> timer;
};

// The first timer wins; failures (but 402-404, which count as "no timer") matter only without one.
TimerLookup pick_running_timer(const std::vector<TimerFetch>& results);
// One fetch per workspace, all started before any is awaited.
TimerLookup find_running_timer_in(shell::App& app, const auth::AuthToken& token,
                                  const std::vector<std::string>& workspace_ids);
TimerLookup find_running_timer(shell::App& app, const auth::AuthToken& token);

// "{api_base}/workspaces/{id}{rest}" with the id as one path segment.
std::string workspace_url(shell::App& app, std::string_view workspace_id, std::string_view rest);
std::string workspace_path(std::string_view workspace_id, std::string_view rest);
// POST of `json_body` to workspace_url(...) with `token`.
core::http::Request workspace_post(shell::App& app, const std::string& token, std::string_view workspace_id,
                                   std::string_view rest, std::string json_body);

// Whole Unix seconds of the wall clock.
std::int64_t unix_seconds(core::WallTime t);

}  // namespace timer
