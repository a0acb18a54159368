/*
 * Builds and queries the in-memory state of a development service. seed_data fills a ServiceData
 * with fixed users, two workspaces, projects with four-column boards, tasks (some split into
 * sections), a few finished timer sessions and a release. Lookup helpers scan vectors linearly and
 * return pointers into them, or null. JSON helpers shape users, timers, uploaded entries and
 * errors. Service guards the data with one mutex, keeps an optionally frozen clock under a second
 * mutex, and publishes queued live messages outside the lock. start_timer_in, stop_timer_in and
 * issue_token_in change that shared data and queue live events on its outbox.
 */
#include "service.h"

#include "crypto.h"
#include "timefmt.h"

#include <algorithm>
#include <cctype>

namespace devservice {
namespace {

using json = nlohmann::json;
using std::chrono::hours;
using std::chrono::minutes;

// Brace initialisation fills SectionRecord in declaration order, so the argument order here must
// follow the struct's field order.
SectionRecord section(std::string id, std::string name, int position, bool done, int points,
                      int checklist_done, int checklist_total) {
    return {std::move(id), std::move(name), position, done, points, checklist_done, checklist_total};
}

std::vector<ColumnRecord> board_columns(std::string_view prefix) {
    const std::string p(prefix);
    return {{p + "-todo", "To do", false},
            {p + "-doing", "In progress", false},
            {p + "-review", "Review", false},
            {p + "-done", "Done", true}};
}

Release seed_release() {
    Release release;
    release.version = "0.9.7";
    release.notes = "- Sections: time a task section by section\n- Faster start-up";
    release.pub_date = "2024-11-18T09:00:00+00:00";
    release.package = "Trellion 0.9.7 dev package\n";
    return release;
}

// Ids come from the data.next_session counter, read before it is incremented, so the first seeded
// session gets the counter's starting value. Setting ended_at is what makes timer_json treat the
// session as finished, and the heartbeat is pinned to the end.
void add_finished_session(ServiceData& data, std::string workspace_id, std::string user_id,
                          std::string project, std::string task, std::string title, TimePoint start,
                          std::chrono::seconds length) {
    TimerSession s;
    s.id = "ts_seed" + std::to_string(data.next_session++);
    s.workspace_id = std::move(workspace_id);
    s.user_id = std::move(user_id);
    s.project_code = std::move(project);
    s.task_code = std::move(task);
    s.task_title = std::move(title);
    s.source = "web";
    s.started_at = start;
    s.ended_at = start + length;
    s.last_heartbeat_at = s.ended_at;
    s.end_reason = "manual";
    data.sessions.push_back(std::move(s));
}

// Floors to a whole day counted from the clock's epoch, so 14:30 on some day becomes 00:00 of that
// same day.
TimePoint day_start(TimePoint at) {
    return std::chrono::floor<std::chrono::days>(at);
}

}  // namespace

// Only the session timestamps depend on now. Everything else is constant, so each reset rebuilds
// the same users, boards and tasks.
ServiceData seed_data(TimePoint now) {
    ServiceData data;
    data.users = {
        {"u_mara", "mara.lindqvist@trellion.test", "Mara Lindqvist", std::nullopt,
         "2023-03-14T08:21:00+00:00"},
        {"u_tomas", "tomas.okafor@trellion.test", "Tomás Okafor", std::nullopt, "2023-05-02T10:05:00+00:00"},
        {"u_priya", "priya.nair@trellion.test", "Priya Nair", std::nullopt, "2024-01-09T13:40:00+00:00"},
    };

    WorkspaceRecord studio{"w1", "Northwind Studio", "northwind-studio", {"u_mara", "u_tomas", "u_priya"}, {},
                           {}};
    {
        ProjectRecord web{
            "WEB", "Website relaunch", "web", "blue", "active", {"u_mara", "u_tomas"}, board_columns("web"),
            {}};
        web.tasks = {
            {"WEB-12", "Hero section redesign", "design", "u_mara", "web-doing", {}},
            {"WEB-14", "Fix contact form validation", "bug", "u_mara", "web-todo", {}},
            {"WEB-15", "Pricing page copy", "docs", "u_tomas", "web-todo", {}},
            {"WEB-18",
             "Accessibility audit",
             "qa",
             "u_mara",
             "web-doing",
             {section("sec_web18_nav", "Navigation & landmarks", 1, false, 3, 2, 5),
              section("sec_web18_forms", "Forms", 2, false, 5, 0, 4),
              section("sec_web18_contrast", "Colour contrast", 3, true, 2, 3, 3),
              section("sec_web18_sr", "Screen reader pass", 4, false, 8, 0, 0)}},
            {"WEB-21", "Cookie banner review", "security", "u_mara", "web-review", {}},
            {"WEB-9", "Set up analytics", "analytics", "u_mara", "web-done", {}},
        };
        ProjectRecord app{
            "APP", "Mobile app", "mobile", "green", "active", {"u_mara", "u_priya"}, board_columns("app"),
            {}};
        app.tasks = {
            {"APP-2", "Crash on launch (Android 14)", "bug", "u_mara", "app-doing", {}},
            {"APP-3", "Offline sync", "feature", "u_priya", "app-todo", {}},
            {"APP-7",
             "Push notification opt-in",
             "feature",
             "u_mara",
             "app-todo",
             {section("sec_app7_copy", "Permission copy", 1, false, 1, 1, 2),
              section("sec_app7_ios", "iOS prompt", 2, false, 3, 0, 0),
              section("sec_app7_android", "Android channel", 3, false, 3, 0, 1)}},
        };
        ProjectRecord ops{"OPS",       "Infrastructure",     "ops", "amber", "active",
                          {"u_tomas"}, board_columns("ops"), {}};
        ops.tasks = {{"OPS-1", "Rotate TLS certificates", "infra", "u_tomas", "ops-todo", {}}};
        ProjectRecord old{"OLD",      "Legacy intranet",    "docs", "default", "archived",
                          {"u_mara"}, board_columns("old"), {}};
        old.tasks = {{"OLD-4", "Export wiki pages", "docs", "u_mara", "old-todo", {}}};
        studio.projects = {std::move(web), std::move(app), std::move(ops), std::move(old)};
        // Availability is raw JSON. The first workspace lists one away entry with a null end time,
        // and the second has an empty away array. Both set holiday to null.
        studio.availability = {{"away", json::array({{{"userId", "u_tomas"},
                                                      {"awayNow", true},
                                                      {"kind", "leave"},
                                                      {"part", "pm"},
                                                      {"endTime", nullptr}}})},
                               {"holiday", nullptr}};
    }

    WorkspaceRecord side{"w2", "Side Projects", "side-projects", {"u_mara"}, {}, {}};
    {
        ProjectRecord book{"BOOK",     "Recipe book",         "content", "pink", "active",
                           {"u_mara"}, board_columns("book"), {}};
        book.tasks = {
            {"BOOK-1", "Chapter outlines", "docs", "u_mara", "book-doing", {}},
            {"BOOK-4",
             "Photo shoot planning",
             "idea",
             "u_mara",
             "book-todo",
             {section("sec_book4_props", "Props list", 1, false, 1, 4, 6),
              section("sec_book4_light", "Lighting tests", 2, false, 2, 0, 0)}},
        };
        ProjectRecord game{"GAME",     "Puzzle game",         "game", "violet", "active",
                           {"u_mara"}, board_columns("game"), {}};
        game.tasks = {{"GAME-2", "Level editor", "code", "u_mara", "game-doing", {}}};
        side.projects = {std::move(book), std::move(game)};
        side.availability = {{"away", json::array()}, {"holiday", nullptr}};
    }
    data.workspaces = {std::move(studio), std::move(side)};

    // A little history so that summaries and task totals are not empty.
    const TimePoint today = day_start(now);
    // Today's midnight minus 24h plus 8h gives 08:00 yesterday. With 3h10m added, the session ends
    // at 11:10.
    add_finished_session(data, "w1", "u_mara", "WEB", "WEB-12", "Hero section redesign",
                         today - hours(24) + hours(8), hours(3) + minutes(10));
    add_finished_session(data, "w1", "u_mara", "WEB", "WEB-14", "Fix contact form validation",
                         today - hours(24) + hours(13), hours(2) + minutes(5));
    // Two days back at 09:00, running 5h40m to 14:40. The next session puts a second user on the
    // same task.
    add_finished_session(data, "w1", "u_mara", "APP", "APP-2", "Crash on launch (Android 14)",
                         today - hours(48) + hours(9), hours(5) + minutes(40));
    add_finished_session(data, "w1", "u_tomas", "WEB", "WEB-12", "Hero section redesign",
                         today - hours(48) + hours(10), hours(1) + minutes(30));
    // Three days back at 19:00 to 20:45, in the second workspace, so per-workspace totals differ.
    add_finished_session(data, "w2", "u_mara", "BOOK", "BOOK-1", "Chapter outlines",
                         today - hours(72) + hours(19), hours(1) + minutes(45));

    data.release = seed_release();
    return data;
}

// Returns a pointer into users, which stays valid only while the vector is not resized.
const UserRecord* ServiceData::user(std::string_view id) const {
    for (const auto& u : users)
        if (u.id == id)
            return &u;
    return nullptr;
}

const UserRecord* ServiceData::user_by_email(std::string_view email) const {
    const auto lower = [](std::string_view text) {
        std::string out(text);
        std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
        return out;
    };
    for (const auto& u : users)
        if (lower(u.email) == lower(email))
            return &u;
    return nullptr;
}

WorkspaceRecord* ServiceData::workspace(std::string_view id) {
    for (auto& w : workspaces)
        if (w.id == id)
            return &w;
    return nullptr;
}

// Returns the first running session for the workspace and user pair. start_timer_in stops any such
// session before adding a new one, so at most one is normally found.
TimerSession* ServiceData::running_timer(std::string_view workspace_id, std::string_view user_id) {
    for (auto& s : sessions)
        if (s.running() && s.workspace_id == workspace_id && s.user_id == user_id)
            return &s;
    return nullptr;
}

TimerSession* ServiceData::session(std::string_view id) {
    for (auto& s : sessions)
        if (s.id == id)
            return &s;
    return nullptr;
}

// Codes match exactly and case-sensitively. The returned pointer is into workspace.projects.
ProjectRecord* find_project(WorkspaceRecord& workspace, std::string_view code) {
    for (auto& p : workspace.projects)
        if (p.code == code)
            return &p;
    return nullptr;
}

// Same exact match over project.tasks.
TaskRecord* find_task(ProjectRecord& project, std::string_view code) {
    for (auto& t : project.tasks)
        if (t.code == code)
            return &t;
    return nullptr;
}

bool is_member(const std::vector<std::string>& members, std::string_view user_id) {
    return std::find(members.begin(), members.end(), user_id) != members.end();
}

// emailVerified is always sent as true. A missing image becomes JSON null rather than an absent
// key.
json user_json(const UserRecord& user) {
    return {{"id", user.id},         {"email", user.email},
            {"name", user.name},     {"image", user.image ? json(*user.image) : json(nullptr)},
            {"emailVerified", true}, {"createdAt", user.created_at}};
}

// End fields appear only once ended_at is set. seconds is measured from start to the stored end,
// so a stop that trims idle time also shortens it.
json timer_json(const TimerSession& s) {
    const auto optional_text = [](const std::optional<std::string>& v) {
        return v ? json(*v) : json(nullptr);
    };
    json out = {
        {"id", s.id},
        {"workspaceId", s.workspace_id},
        {"userId", s.user_id},
        {"projectCode", s.project_code},
        {"taskCode", s.task_code},
        {"taskTitle", s.task_title},
        {"sectionId", optional_text(s.section_id)},
        {"sectionName", optional_text(s.section_name)},
        {"source", s.source},
        {"startedAt", rfc3339(s.started_at)},
        {"lastHeartbeatAt", s.last_heartbeat_at ? json(rfc3339(*s.last_heartbeat_at)) : json(nullptr)}};
    if (s.ended_at) {
        out["endedAt"] = rfc3339(*s.ended_at);
        out["endReason"] = s.end_reason;
        out["seconds"] = whole_seconds(s.started_at, *s.ended_at);
        out["notes"] = s.notes;
        out["idleSeconds"] = s.idle_seconds;
        out["keptSeconds"] = s.kept_seconds;
    }
    return out;
}

json entry_json(const UploadedEntry& e) {
    return {{"workspaceId", e.workspace_id}, {"sessionId", e.session_id},
            {"clientId", e.client_id},       {"item", e.item},
            {"deliveries", e.deliveries},    {"receivedAt", rfc3339(e.received_at)}};
}

// The "error" key is added only for a non-empty code, so a bare error sends just a message.
json error_json(const ApiError& error) {
    json body = {{"message", error.message}};
    if (!error.code.empty())
        body["error"] = error.code;
    return body;
}

// Seeds from the real clock, since no frozen time can have been set yet.
Service::Service(Publish publish) : m_publish(std::move(publish)), m_data(seed_data(Clock::now())) {}

// A frozen time overrides the real clock. It has its own mutex so it can be read without taking
// m_mutex.
TimePoint Service::now() const {
    std::lock_guard lock(m_clock_mutex);
    return m_frozen_now.value_or(Clock::now());
}

void Service::set_now(std::optional<TimePoint> now) {
    std::lock_guard lock(m_clock_mutex);
    m_frozen_now = now;
}

// The time is read before m_mutex is taken, so the two mutexes are never held together here.
void Service::reset() {
    const TimePoint at = now();
    std::lock_guard lock(m_mutex);
    m_data = seed_data(at);
}

// The caller must pass a lock that holds m_mutex. The outbox is moved out and cleared to leave a
// defined empty state. The lock is then released, so the publish callbacks run without the data
// mutex and could re-enter the service. The lock is left unlocked on return.
void Service::flush(std::unique_lock<std::mutex>& lock) {
    auto outbox = std::move(m_data.outbox);
    m_data.outbox.clear();
    lock.unlock();
    for (const auto& [target, message] : outbox)
        m_publish(target, message);
}

namespace {

// Live events carry the timer without its heartbeat field.
json live_session(const TimerSession& s) {
    json session = timer_json(s);
    session.erase("lastHeartbeatAt");
    return session;
}

// The target names only the workspace, with an empty second field, so every listener on that
// workspace receives the event.
void queue_live(ServiceData& data, const std::string& type, const TimerSession& s) {
    data.outbox.push_back({LiveTarget{s.workspace_id, {}},
                           {{"type", type}, {"workspaceId", s.workspace_id}, {"session", live_session(s)}}});
}

}  // namespace

// An empty user id falls back to kDefaultUserId. Checks run from workspace to project to task to
// section, and the first missing level decides the 404.
StartOutcome start_timer_in(ServiceData& data, const StartTimer& request, TimePoint now) {
    const std::string user_id = request.user_id.empty() ? std::string(kDefaultUserId) : request.user_id;
    WorkspaceRecord* workspace = data.workspace(request.workspace_id);
    if (!workspace)
        return {std::nullopt, {404, "Workspace not found.", "WORKSPACE_NOT_FOUND"}};
    ProjectRecord* project = find_project(*workspace, request.project_code);
    if (!project)
        return {std::nullopt, {404, "Project not found.", "PROJECT_NOT_FOUND"}};
    TaskRecord* task = find_task(*project, request.task_code);
    if (!task)
        return {std::nullopt, {404, "Task not found.", "TASK_NOT_FOUND"}};

    const SectionRecord* chosen = nullptr;
    if (request.section_id) {
        // The loop does not stop at a match, so if section ids repeat, the last one wins.
        for (const auto& s : task->sections)
            if (s.id == *request.section_id)
                chosen = &s;
        if (!chosen)
            return {std::nullopt, {404, "That section is not part of the task.", "SECTION_NOT_FOUND"}};
        if (chosen->done)
            return {std::nullopt, {409, "That section is done.", "SECTION_DONE"}};
    } else if (!task->sections.empty()) {
        return {std::nullopt,
                {409, "This task is timed section by section. Pick a section to start.", "SECTION_REQUIRED"}};
    }

    // One running timer per user and workspace: a start replaces the one that runs.
    StopRequest replaced;
    replaced.end_reason = "replaced";
    // The stop runs before the new session is pushed, so it cannot find and end the new timer. Its
    // result is ignored because there may be nothing to stop.
    stop_timer_in(data, workspace->id, user_id, replaced, now);

    TimerSession s;
    s.id = "ts_" + crypto::random_hex(8);
    s.workspace_id = workspace->id;
    s.user_id = user_id;
    s.project_code = project->code;
    s.task_code = task->code;
    s.task_title = task->title;
    if (chosen) {
        s.section_id = chosen->id;
        s.section_name = chosen->name;
    }
    s.source = request.source;
    // The caller may supply a start time, for example to backdate a timer. Otherwise the current
    // time is used.
    s.started_at = request.started_at.value_or(now);
    // A copy is stored and another is returned, because pointers into sessions would not survive
    // later push_backs.
    data.sessions.push_back(s);
    queue_live(data, "timer.started", s);
    return {s, {}};
}

std::optional<TimerSession> stop_timer_in(ServiceData& data, std::string_view workspace_id,
                                          std::string_view user_id, const StopRequest& request,
                                          TimePoint now) {
    // With no running timer, nothing changes and no event is queued.
    TimerSession* s = data.running_timer(workspace_id, user_id);
    if (!s)
        return std::nullopt;
    // An idle stop ends the session where the idleness began; keep-idle can add that time back.
    const auto idle = std::chrono::seconds(std::max<std::int64_t>(0, request.idle_seconds));
    s->ended_at = std::max(s->started_at, now - idle);
    // The raw request value is stored even when it is negative, while the end time above uses the
    // clamped value.
    s->idle_seconds = request.idle_seconds;
    s->end_reason = request.end_reason;
    s->notes = request.notes;
    queue_live(data, "timer.stopped", *s);
    return *s;
}

// emplace leaves an existing entry in place if the token already exists, but last_token is updated
// anyway.
std::string issue_token_in(ServiceData& data, std::string_view user_id) {
    std::string token = "trl_" + crypto::random_hex(24);
    data.tokens.emplace(token, std::string(user_id));
    data.last_token = token;
    return token;
}

}  // namespace devservice
