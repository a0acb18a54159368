/*
 * Holds the dev service's whole state in memory and the Service class that guards it. The state
 * covers users, workspaces with their projects, columns, tasks and sections, issued tokens,
 * sign-in codes, live tickets, timer sessions, uploaded entries, presence, moods and the release
 * on offer. m_data is private, so callers reach ServiceData only inside a Service::locked
 * callback. That callback runs under one mutex, and flush then hands the live messages queued in
 * outbox to the Publish callback. The timer and token helpers at the end take ServiceData
 * directly, so they are called from inside such a callback.
 */
#pragma once

// The service's data and the operations that both the HTTP API and the control interface perform.

#include <devservice/server.h>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace devservice {

struct UserRecord {
    std::string id;
    std::string email;
    std::string name;
    std::optional<std::string> image;
    std::string created_at;
};

struct SectionRecord {
    std::string id;
    std::string name;
    int position = 0;
    bool done = false;
    int points = 0;
    int checklist_done = 0;
    int checklist_total = 0;
};

struct TaskRecord {
    std::string code;
    std::string title;
    std::string icon;
    std::string assignee_id;
    std::string column_id;
    std::vector<SectionRecord> sections;
};

struct ColumnRecord {
    std::string id;
    std::string name;
    bool is_done = false;
};

struct ProjectRecord {
    std::string code;
    std::string name;
    std::string icon;
    std::string color;
    std::string status;  // "active" or "archived"
    std::vector<std::string> member_ids;
    std::vector<ColumnRecord> columns;
    std::vector<TaskRecord> tasks;
};

struct WorkspaceRecord {
    std::string id;
    std::string name;
    std::string slug;
    std::vector<std::string> member_ids;
    std::vector<ProjectRecord> projects;
    nlohmann::json availability;  // `away` and `holiday`; `today` is added when answered
};

// A pending sign-in: the challenge from the browser link, the account it signs in and when it
// lapses. It is kept in ServiceData::codes under the code handed to the program.
struct SignInCode {
    std::string challenge;
    std::string user_id;
    TimePoint expires;
};

// Ties a user and a workspace together until `expires`. It is kept in ServiceData::tickets under
// its string key.
struct LiveTicket {
    std::string user_id;
    std::string workspace_id;
    TimePoint expires;
};

// An answer of the API in the service's envelope terms.
struct ApiError {
    // Defaults to 400, so an error built without a status reads as a bad request.
    unsigned status = 400;
    std::string message;
    std::string code;
};

struct ServiceData {
    std::vector<UserRecord> users;
    std::vector<WorkspaceRecord> workspaces;
    std::map<std::string, std::string, std::less<>> tokens;  // token -> user id
    std::optional<std::string> last_token;
    std::map<std::string, SignInCode, std::less<>> codes;
    std::map<std::string, LiveTicket, std::less<>> tickets;
    std::vector<TimerSession> sessions;
    // Uploads in arrival order. The positions stored in entry_index stay valid only while this
    // vector is appended to, never erased or reordered.
    std::vector<UploadedEntry> entries;
    std::map<std::string, std::size_t, std::less<>> entry_index;  // clientId -> position in `entries`
    std::vector<PresenceReport> presence;
    std::vector<MoodRecord> moods;
    Release release;
    // Starts at 1 and is the next number handed out for a session.
    std::uint64_t next_session = 1;

    // Live messages produced under the lock, sent once it is released.
    std::vector<std::pair<LiveTarget, nlohmann::json>> outbox;

    // Each lookup returns a pointer into the vectors, or null when nothing matches, as
    // desktop_auth relies on. The pointer is only usable while the lock is held and the vector
    // does not grow.
    const UserRecord* user(std::string_view id) const;
    const UserRecord* user_by_email(std::string_view email) const;
    WorkspaceRecord* workspace(std::string_view id);
    TimerSession* running_timer(std::string_view workspace_id, std::string_view user_id);
    TimerSession* session(std::string_view id);
};

ServiceData seed_data(TimePoint now);

nlohmann::json user_json(const UserRecord& user);
nlohmann::json timer_json(const TimerSession& session);
nlohmann::json entry_json(const UploadedEntry& entry);
nlohmann::json error_json(const ApiError& error);

ProjectRecord* find_project(WorkspaceRecord& workspace, std::string_view code);
TaskRecord* find_task(ProjectRecord& project, std::string_view code);
bool is_member(const std::vector<std::string>& members, std::string_view user_id);

class Service {
public:
    using Publish = std::function<void(const LiveTarget&, const nlohmann::json&)>;

    // The Publish callback is stored and is the only way queued live messages leave the service.
    explicit Service(Publish publish);

    TimePoint now() const;
    // A value freezes now() at that time, so tests can step the clock. An empty optional lets the
    // clock run again.
    void set_now(std::optional<TimePoint> now);
    void reset();

    // Runs `f` on the data under the service's lock, then sends the live messages it queued.
    template <class F>
    auto locked(F&& f) {
        // The lock is held for the whole callback, so any change f makes is seen whole by every
        // other caller.
        std::unique_lock lock(m_mutex);
        // Picks at compile time between callbacks that return nothing and those whose value is
        // passed back.
        if constexpr (std::is_void_v<decltype(f(m_data))>) {
            f(m_data);
            flush(lock);
        } else {
            // The result is held by value, so a callback that returns a copy, as the release
            // lookups in the site routes do, keeps nothing that points into the data once the lock
            // is gone.
            auto result = f(m_data);
            // Flushing comes after f, so the messages f queued are sent once the data is
            // consistent. flush takes the lock itself so it can release it before publishing.
            flush(lock);
            return result;
        }
    }

private:
    void flush(std::unique_lock<std::mutex>& lock);

    Publish m_publish;
    // Separate from m_mutex and mutable, so the const now() can lock it, and the clock can be read
    // without taking the data lock.
    mutable std::mutex m_clock_mutex;
    std::optional<TimePoint> m_frozen_now;
    std::mutex m_mutex;
    ServiceData m_data;
};

// Timer operations shared by the API and the control interface. They queue the live messages.
struct StartOutcome {
    // Set on success. Otherwise `error` says why the start was refused.
    std::optional<TimerSession> session;
    ApiError error;
};
StartOutcome start_timer_in(ServiceData& data, const StartTimer& request, TimePoint now);

struct StopRequest {
    std::string end_reason = "manual";
    // With the reason set to idle, the session ends this many seconds before now. A timer started
    // 30 minutes ago and stopped with 600 gets 1200 seconds, as the API tests check.
    std::int64_t idle_seconds = 0;
    std::string notes;
};
// Empty when the user has no running timer in that workspace.
std::optional<TimerSession> stop_timer_in(ServiceData& data, std::string_view workspace_id,
                                          std::string_view user_id, const StopRequest& request,
                                          TimePoint now);

std::string issue_token_in(ServiceData& data, std::string_view user_id);

}  // namespace devservice
