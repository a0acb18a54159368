// The service's API under "/api", as the program and its web interface use it.

#include "routes.h"

#include "crypto.h"
#include "timefmt.h"

#include <algorithm>
#include <array>

namespace devservice {
namespace {

using json = nlohmann::json;
using Params = Router::Params;

constexpr auto kTicketLifetime = std::chrono::seconds(60);
constexpr std::int64_t kMaxKeptSeconds = 7200;
constexpr std::size_t kMaxNoteBytes = 2000 * 4;  // 2,000 characters of up to four UTF-8 bytes
constexpr std::array kMoods = {"stressed", "low", "okay", "good", "great"};
constexpr std::array kEntryKinds = {"browser", "file", "app"};

Response unauthorized() {
    return error_response(401, "Sign in to continue.", "UNAUTHORIZED");
}

Response invalid_json() {
    return error_response(400, "The request body is not valid JSON.", "INVALID_JSON");
}

Response validation(std::string message) {
    return error_response(400, std::move(message), "VALIDATION");
}

std::optional<std::string> text_member(const json& body, const char* key) {
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

const UserRecord* caller(ServiceData& data, const Request& request) {
    const auto token = request.bearer();
    if (!token)
        return nullptr;
    const auto it = data.tokens.find(*token);
    return it == data.tokens.end() ? nullptr : data.user(it->second);
}

struct Context {
    ServiceData& data;
    const UserRecord& user;
    WorkspaceRecord& workspace;
    TimePoint now;
};

// Runs `f` for a signed-in member of the workspace named by the first path parameter.
template <class F>
Response in_workspace(Service& service, const Request& request, const Params& params, F&& f) {
    const TimePoint now = service.now();
    return service.locked([&](ServiceData& data) -> Response {
        const UserRecord* user = caller(data, request);
        if (!user)
            return unauthorized();
        WorkspaceRecord* workspace = data.workspace(params.at(0));
        if (!workspace)
            return error_response(404, "Workspace not found.", "WORKSPACE_NOT_FOUND");
        if (!is_member(workspace->member_ids, user->id))
            return error_response(403, "You are not a member of this workspace.", "FORBIDDEN");
        return f(Context{data, *user, *workspace, now});
    });
}

std::int64_t session_seconds(const TimerSession& s, TimePoint now) {
    return std::max<std::int64_t>(0, whole_seconds(s.started_at, s.ended_at.value_or(now)));
}

// --- accounts -------------------------------------------------------------------------------------

Response exchange_code(Service& service, const Request& request) {
    const auto body = body_object(request);
    if (!body)
        return invalid_json();
    const auto code = text_member(*body, "code");
    const auto verifier = text_member(*body, "verifier");
    if (!code || !verifier)
        return validation("code and verifier are required.");
    const TimePoint now = service.now();
    return service.locked([&](ServiceData& data) -> Response {
        const auto it = data.codes.find(*code);
        if (it == data.codes.end() || it->second.expires < now)
            return error_response(400, "That sign-in expired. Try again.", "INVALID_CODE");
        const SignInCode issued = it->second;
        data.codes.erase(it);  // single use, whatever the verifier says
        if (crypto::base64url_nopad(crypto::sha256(*verifier)) != issued.challenge)
            return error_response(400, "That sign-in could not be verified. Start again from Trellion.",
                                  "INVALID_VERIFIER");
        const UserRecord* user = data.user(issued.user_id);
        if (!user)
            return error_response(400, "That account no longer exists.", "INVALID_CODE");
        const std::string token = issue_token_in(data, user->id);
        return data_response({{"token", token}, {"user", user_json(*user)}});
    });
}

Response get_session(Service& service, const Request& request) {
    const TimePoint now = service.now();
    return service.locked([&](ServiceData& data) -> Response {
        const UserRecord* user = caller(data, request);
        if (!user)
            return unauthorized();
        return json_response(
            200, {{"session", {{"userId", user->id}, {"expiresAt", rfc3339(now + std::chrono::days(30))}}},
                  {"user", user_json(*user)}});
    });
}

Response sign_out(Service& service, const Request& request) {
    // Signing out with a token that no longer counts is harmless, so it succeeds as well.
    service.locked([&](ServiceData& data) {
        if (const auto token = request.bearer())
            data.tokens.erase(*token);
    });
    return data_response({{"success", true}});
}

Response list_workspaces(Service& service, const Request& request) {
    return service.locked([&](ServiceData& data) -> Response {
        const UserRecord* user = caller(data, request);
        if (!user)
            return unauthorized();
        json items = json::array();
        for (const auto& w : data.workspaces) {
            if (!is_member(w.member_ids, user->id))
                continue;
            items.push_back({{"id", w.id},
                             {"name", w.name},
                             {"slug", w.slug},
                             {"role", w.member_ids.front() == user->id ? "owner" : "member"}});
        }
        return data_response(items);
    });
}

// --- projects, board, sections --------------------------------------------------------------------

Response list_projects(Service& service, const Request& request, const Params& params) {
    return in_workspace(service, request, params, [&](Context c) -> Response {
        const auto number = [&](std::string_view key, long fallback, long low, long high) {
            const auto text = request.query_value(key);
            long value = fallback;
            if (text)
                value = std::strtol(text->c_str(), nullptr, 10);
            return std::clamp(value, low, high);
        };
        const long page = number("page", 1, 1, 10'000);
        const long page_size = number("pageSize", 20, 1, 100);
        const auto status = request.query_value("status");
        const auto member = request.query_value("memberId");

        std::vector<const ProjectRecord*> matching;
        for (const auto& p : c.workspace.projects) {
            if (status && !status->empty() && p.status != *status)
                continue;
            if (member && !member->empty() && !is_member(p.member_ids, *member))
                continue;
            matching.push_back(&p);
        }
        json items = json::array();
        const auto first = static_cast<std::size_t>((page - 1) * page_size);
        for (std::size_t i = first; i < matching.size() && i < first + static_cast<std::size_t>(page_size);
             ++i) {
            const ProjectRecord& p = *matching[i];
            items.push_back({{"code", p.code},
                             {"name", p.name},
                             {"icon", p.icon},
                             {"color", p.color},
                             {"status", p.status}});
        }
        return data_response(
            {{"items", items}, {"total", matching.size()}, {"page", page}, {"pageSize", page_size}});
    });
}

Response project_board(Service& service, const Request& request, const Params& params) {
    return in_workspace(service, request, params, [&](Context c) -> Response {
        ProjectRecord* project = find_project(c.workspace, params.at(1));
        if (!project)
            return error_response(404, "Project not found.", "PROJECT_NOT_FOUND");
        const auto assignee = request.query_value("assigneeId");
        json columns = json::array();
        for (const auto& column : project->columns) {
            json tasks = json::array();
            for (const auto& t : project->tasks) {
                if (t.column_id != column.id)
                    continue;
                if (assignee && !assignee->empty() && t.assignee_id != *assignee)
                    continue;
                tasks.push_back({{"code", t.code},
                                 {"title", t.title},
                                 {"icon", t.icon},
                                 {"assigneeId", t.assignee_id},
                                 {"sectionCount", t.sections.size()}});
            }
            columns.push_back(
                {{"id", column.id}, {"name", column.name}, {"isDone", column.is_done}, {"tasks", tasks}});
        }
        return data_response({{"project",
                               {{"code", project->code},
                                {"name", project->name},
                                {"icon", project->icon},
                                {"color", project->color}}},
                              {"columns", columns}});
    });
}

Response task_sections(Service& service, const Request& request, const Params& params) {
    return in_workspace(service, request, params, [&](Context c) -> Response {
        ProjectRecord* project = find_project(c.workspace, params.at(1));
        TaskRecord* task = project ? find_task(*project, params.at(2)) : nullptr;
        if (!task)
            return error_response(404, "Task not found.", "TASK_NOT_FOUND");
        json sections = json::array();
        for (const auto& s : task->sections) {
            std::int64_t mine = 0;
            bool running = false;
            for (const auto& session : c.data.sessions) {
                if (session.workspace_id != c.workspace.id || session.user_id != c.user.id ||
                    session.section_id != s.id)
                    continue;
                mine += session_seconds(session, c.now);
                running = running || session.running();
            }
            sections.push_back({{"id", s.id},
                                {"name", s.name},
                                {"position", s.position},
                                {"done", s.done},
                                {"running", running},
                                {"points", s.points},
                                {"mySeconds", mine},
                                {"checklist", {{"done", s.checklist_done}, {"total", s.checklist_total}}}});
        }
        return data_response({{"taskCode", task->code}, {"sections", sections}});
    });
}

Response task_totals(Service& service, const Request& request, const Params& params) {
    return in_workspace(service, request, params, [&](Context c) -> Response {
        const auto code = request.query_value("projectCode");
        if (!code || code->empty())
            return validation("projectCode is required.");
        ProjectRecord* project = find_project(c.workspace, *code);
        if (!project)
            return error_response(404, "Project not found.", "PROJECT_NOT_FOUND");
        json totals = json::array();
        for (const auto& t : project->tasks) {
            std::int64_t seconds = 0;
            std::int64_t running = 0;
            for (const auto& s : c.data.sessions) {
                if (s.workspace_id != c.workspace.id || s.task_code != t.code)
                    continue;
                seconds += session_seconds(s, c.now);
                if (s.running())
                    running += session_seconds(s, c.now);
            }
            totals.push_back({{"taskCode", t.code}, {"seconds", seconds}, {"runningSeconds", running}});
        }
        return data_response(totals);
    });
}

// --- timer --------------------------------------------------------------------------------------

Response current_timer(Service& service, const Request& request, const Params& params) {
    return in_workspace(service, request, params, [&](Context c) -> Response {
        const TimerSession* s = c.data.running_timer(c.workspace.id, c.user.id);
        return data_response(s ? timer_json(*s) : json(nullptr));
    });
}

Response start_timer(Service& service, const Request& request, const Params& params) {
    const auto body = body_object(request);
    if (!body)
        return invalid_json();
    const auto project = text_member(*body, "projectCode");
    const auto task = text_member(*body, "taskCode");
    if (!project || !task)
        return validation("projectCode and taskCode are required.");
    const auto section = body->find("sectionId");
    if (section != body->end() && !section->is_string() && !section->is_null())
        return validation("sectionId must be a text.");
    return in_workspace(service, request, params, [&](Context c) -> Response {
        StartTimer start;
        start.workspace_id = c.workspace.id;
        start.project_code = *project;
        start.task_code = *task;
        if (section != body->end() && section->is_string())
            start.section_id = section->get<std::string>();
        start.user_id = c.user.id;
        start.source = text_member(*body, "source").value_or("api");
        const StartOutcome outcome = start_timer_in(c.data, start, c.now);
        if (!outcome.session)
            return error_response(outcome.error);
        return data_response(timer_json(*outcome.session), 201);
    });
}

Response stop_timer(Service& service, const Request& request, const Params& params) {
    const auto body = body_object(request);
    if (!body)
        return invalid_json();
    StopRequest stop;
    stop.end_reason = text_member(*body, "reason").value_or("manual");
    if (const auto idle = body->find("idleSeconds"); idle != body->end()) {
        if (!idle->is_number_integer() || idle->get<std::int64_t>() < 0)
            return validation("idleSeconds must be a whole number of seconds.");
        stop.idle_seconds = idle->get<std::int64_t>();
    }
    stop.notes = text_member(*body, "notes").value_or("");
    if (stop.notes.size() > kMaxNoteBytes)
        return validation("notes are too long.");
    return in_workspace(service, request, params, [&](Context c) -> Response {
        const auto stopped = stop_timer_in(c.data, c.workspace.id, c.user.id, stop, c.now);
        if (!stopped)
            return error_response(404, "No timer is running.", "NO_RUNNING_TIMER");
        return data_response(timer_json(*stopped));
    });
}

Response heartbeat(Service& service, const Request& request, const Params& params) {
    if (!body_object(request))
        return invalid_json();
    return in_workspace(service, request, params, [&](Context c) -> Response {
        TimerSession* s = c.data.running_timer(c.workspace.id, c.user.id);
        if (!s)
            return error_response(404, "No timer is running.", "NO_RUNNING_TIMER");
        s->last_heartbeat_at = c.now;
        return data_response({{"id", s->id}, {"lastHeartbeatAt", rfc3339(c.now)}});
    });
}

// --- sessions: activity entries and idle time -------------------------------------------------------

// Answers what is wrong with one uploaded item, or nothing.
std::optional<std::string> entry_problem(const json& item) {
    if (!item.is_object())
        return "is not an object";
    const auto text = [&](const char* key) { return item.contains(key) && item[key].is_string(); };
    if (!text("clientId") || item["clientId"].get<std::string>().empty())
        return "has no clientId";
    if (!text("app") || item["app"].get<std::string>().empty())
        return "has no app";
    if (!text("title"))
        return "has no title";
    if (!text("kind") || std::find(kEntryKinds.begin(), kEntryKinds.end(), item["kind"].get<std::string>()) ==
                             kEntryKinds.end())
        return "has an unknown kind";
    if (!item.contains("seconds") || !item["seconds"].is_number_integer() ||
        item["seconds"].get<std::int64_t>() < 1)
        return "has no positive seconds";
    if (!text("startedAt") || !parse_rfc3339(item["startedAt"].get<std::string>()))
        return "has no valid startedAt";
    if (!text("endedAt") || !parse_rfc3339(item["endedAt"].get<std::string>()))
        return "has no valid endedAt";
    if (!item.contains("isIdle") || !item["isIdle"].is_boolean())
        return "has no isIdle";
    if (item.contains("detail") && !item["detail"].is_string() && !item["detail"].is_null())
        return "has a detail that is not a text";
    return std::nullopt;
}

// The caller's own session in this workspace, or null.
TimerSession* own_session(Context& c, const std::string& session_id) {
    TimerSession* s = c.data.session(session_id);
    if (!s || s->workspace_id != c.workspace.id || s->user_id != c.user.id)
        return nullptr;
    return s;
}

Response upload_entries(Service& service, const Request& request, const Params& params) {
    const auto body = body_object(request);
    if (!body)
        return invalid_json();
    const auto entries = body->find("entries");
    if (entries == body->end() || !entries->is_array())
        return validation("entries must be a list.");
    for (std::size_t i = 0; i < entries->size(); ++i) {
        if (const auto problem = entry_problem((*entries)[i]))
            return error_response(422, "Entry " + std::to_string(i + 1) + " " + *problem + ".",
                                  "INVALID_ENTRY");
    }
    return in_workspace(service, request, params, [&](Context c) -> Response {
        const std::string session_id = params.at(1);
        if (!own_session(c, session_id))
            return error_response(404, "Session not found.", "SESSION_NOT_FOUND");
        std::size_t accepted = 0;
        std::size_t duplicates = 0;
        for (const auto& item : *entries) {
            const std::string client_id = item["clientId"].get<std::string>();
            if (const auto known = c.data.entry_index.find(client_id); known != c.data.entry_index.end()) {
                ++c.data.entries[known->second].deliveries;
                ++duplicates;
                continue;
            }
            c.data.entry_index.emplace(client_id, c.data.entries.size());
            c.data.entries.push_back({c.workspace.id, session_id, client_id, item, 1, c.now});
            ++accepted;
        }
        return data_response({{"accepted", accepted}, {"duplicates", duplicates}});
    });
}

Response keep_idle(Service& service, const Request& request, const Params& params) {
    const auto body = body_object(request);
    if (!body)
        return invalid_json();
    const auto seconds = body->find("seconds");
    if (seconds == body->end() || !seconds->is_number_integer() || seconds->get<std::int64_t>() < 1 ||
        seconds->get<std::int64_t>() > kMaxKeptSeconds)
        return validation("seconds must be a whole number from 1 to 7200.");
    const std::string note = text_member(*body, "note").value_or("");
    return in_workspace(service, request, params, [&](Context c) -> Response {
        TimerSession* s = own_session(c, params.at(1));
        if (!s)
            return error_response(404, "Session not found.", "SESSION_NOT_FOUND");
        if (s->running())
            return error_response(409, "The session is still running.", "SESSION_RUNNING");
        // Time can only be kept up to now: the session cannot end in the future.
        const std::int64_t room = std::max<std::int64_t>(0, whole_seconds(*s->ended_at, c.now));
        const std::int64_t kept = std::min(seconds->get<std::int64_t>(), room);
        *s->ended_at += std::chrono::seconds(kept);
        s->kept_seconds += kept;
        if (!note.empty())
            s->notes = s->notes.empty() ? note : s->notes + "\n" + note;
        return data_response({{"keptSeconds", kept}, {"endedAt", rfc3339(*s->ended_at)}});
    });
}

Response presence(Service& service, const Request& request, const Params& params, const char* kind) {
    if (!body_object(request))
        return invalid_json();
    return in_workspace(service, request, params, [&](Context c) -> Response {
        c.data.presence.push_back({c.user.id, c.workspace.id, kind, c.now});
        return data_response({{"workspaceId", c.workspace.id}, {"status", kind}, {"at", rfc3339(c.now)}});
    });
}

// --- availability, mood, summary ---------------------------------------------------------------------

Response availability(Service& service, const Request& request, const Params& params) {
    return in_workspace(service, request, params, [&](Context c) -> Response {
        json data = c.workspace.availability.is_object() ? c.workspace.availability : json::object();
        if (!data.contains("away"))
            data["away"] = json::array();
        if (!data.contains("holiday"))
            data["holiday"] = nullptr;
        if (!data.contains("today"))
            data["today"] = utc_date(c.now);
        return data_response(data);
    });
}

Response save_mood(Service& service, const Request& request, const Params& params) {
    const auto body = body_object(request);
    if (!body)
        return invalid_json();
    const auto mood = text_member(*body, "mood");
    const auto date = text_member(*body, "date");
    if (!mood || std::find(kMoods.begin(), kMoods.end(), *mood) == kMoods.end())
        return validation("mood must be one of stressed, low, okay, good, great.");
    if (!date || !is_date(*date))
        return validation("date must be a date (yyyy-mm-dd).");
    const std::string note = text_member(*body, "note").value_or("");
    return in_workspace(service, request, params, [&](Context c) -> Response {
        auto& moods = c.data.moods;
        std::erase_if(moods, [&](const MoodRecord& m) {
            return m.user_id == c.user.id && m.workspace_id == c.workspace.id && m.date == *date;
        });
        moods.push_back({c.user.id, c.workspace.id, *date, *mood, note});
        return data_response({{"mood", *mood}, {"note", note}, {"date", *date}});
    });
}

Response summary(Service& service, const Request& request, const Params& params) {
    const auto from = request.query_value("from");
    const auto to = request.query_value("to");
    if (!from || !to || !is_date(*from) || !is_date(*to) || *from > *to)
        return validation("from and to must be dates (yyyy-mm-dd), from not after to.");
    return in_workspace(service, request, params, [&](Context c) -> Response {
        std::map<std::string, std::int64_t> days;
        for (const auto& s : c.data.sessions) {
            if (s.running() || s.workspace_id != c.workspace.id || s.user_id != c.user.id)
                continue;
            const std::string day = utc_date(s.started_at);
            if (day < *from || day > *to)
                continue;
            days[day] += session_seconds(s, c.now);
        }
        json list = json::array();
        for (const auto& [day, seconds] : days)
            list.push_back({{"day", day}, {"seconds", seconds}});
        return data_response({{"from", *from}, {"to", *to}, {"days", list}});
    });
}

Response live_ticket(Service& service, const Request& request, const Params& params) {
    if (!body_object(request))
        return invalid_json();
    return in_workspace(service, request, params, [&](Context c) -> Response {
        const std::string ticket = "wst_" + crypto::random_hex(16);
        const TimePoint expires = c.now + kTicketLifetime;
        c.data.tickets[ticket] = {c.user.id, c.workspace.id, expires};
        return data_response({{"ticket", ticket}, {"expiresAt", rfc3339(expires)}});
    });
}

}  // namespace

void add_api_routes(Router& router, Service& service) {
    Service* s = &service;
    const auto plain = [s](Response (*f)(Service&, const Request&)) {
        return [s, f](const Request& r, const Params&) { return f(*s, r); };
    };
    const auto with_params = [s](Response (*f)(Service&, const Request&, const Params&)) {
        return [s, f](const Request& r, const Params& p) { return f(*s, r, p); };
    };
    router.add("POST", "/api/desktop/token", plain(exchange_code));
    router.add("GET", "/api/auth/get-session", plain(get_session));
    router.add("POST", "/api/auth/sign-out", plain(sign_out));
    router.add("GET", "/api/workspaces", plain(list_workspaces));
    router.add("GET", "/api/workspaces/{}/projects", with_params(list_projects));
    router.add("GET", "/api/workspaces/{}/projects/{}/board", with_params(project_board));
    router.add("GET", "/api/workspaces/{}/projects/{}/tasks/{}/sections", with_params(task_sections));
    router.add("GET", "/api/workspaces/{}/time/task-totals", with_params(task_totals));
    router.add("GET", "/api/workspaces/{}/time/timer/current", with_params(current_timer));
    router.add("POST", "/api/workspaces/{}/time/timer/start", with_params(start_timer));
    router.add("POST", "/api/workspaces/{}/time/timer/stop", with_params(stop_timer));
    router.add("POST", "/api/workspaces/{}/time/timer/heartbeat", with_params(heartbeat));
    router.add("POST", "/api/workspaces/{}/time/sessions/{}/entries", with_params(upload_entries));
    router.add("POST", "/api/workspaces/{}/time/sessions/{}/keep-idle", with_params(keep_idle));
    router.add("POST", "/api/workspaces/{}/time/desktop/alive",
               [s](const Request& r, const Params& p) { return presence(*s, r, p, "alive"); });
    router.add("POST", "/api/workspaces/{}/time/desktop/closed",
               [s](const Request& r, const Params& p) { return presence(*s, r, p, "closed"); });
    router.add("GET", "/api/workspaces/{}/availability/now", with_params(availability));
    router.add("PUT", "/api/workspaces/{}/time/mood", with_params(save_mood));
    router.add("GET", "/api/workspaces/{}/time/summary", with_params(summary));
    router.add("POST", "/api/workspaces/{}/time/ws-ticket", with_params(live_ticket));
}

std::optional<LiveTicket> redeem_live_ticket(Service& service, std::string_view ticket) {
    const TimePoint now = service.now();
    return service.locked([&](ServiceData& data) -> std::optional<LiveTicket> {
        const auto it = data.tickets.find(ticket);
        if (it == data.tickets.end())
            return std::nullopt;
        const LiveTicket found = it->second;
        data.tickets.erase(it);  // a ticket admits one connection
        if (found.expires < now)
            return std::nullopt;
        return found;
    });
}

}  // namespace devservice
