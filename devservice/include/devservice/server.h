#pragma once

// The local Trellion dev service: the service's HTTP API, its WebSocket live channel, the site's
// browser sign-in page and the release feed, on one loopback port. Tests start it in-process on an
// ephemeral port and steer it through the control methods below (the same features are reachable
// over HTTP under "/__control/" for out-of-process tests).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace devservice {

using Clock = std::chrono::system_clock;
using TimePoint = Clock::time_point;

inline constexpr std::uint16_t kDefaultPort = 47615;
inline constexpr std::string_view kDefaultUserId = "u_mara";
inline constexpr std::string_view kReleasePath = "/releases/brannovale-app";
// The origin of the program's own pages (its embedded scheme).
inline constexpr std::string_view kProgramPageOrigin = "app://localhost";

struct Options {
    std::string host = "127.0.0.1";  // loopback only: "127.0.0.1", "::1" or "localhost"
    std::uint16_t port = 0;          // 0 = the system picks a free port
    int threads = 4;
    std::chrono::milliseconds live_ping_interval{25'000};  // zero: the service never pings on its own
    // Web page origins whose scripts may read the service's answers (CORS); no other page can.
    // The control interface answers no web page at all.
    std::vector<std::string> allowed_origins = {std::string(kProgramPageOrigin)};
    // The folder whose files the control interface may offer as the release package (`packageFile`);
    // empty: none.
    std::string package_dir;
};

// What a fault does when it matches. `status` and/or `body` replace the answer (the endpoint does
// not run); `delay` holds the request back first; a stall never answers (or answers only the head);
// `reset` drops the connection with a TCP reset.
enum class Stall { None, BeforeHead, AfterHead };

struct Fault {
    std::string method;  // empty: any method
    std::string path;    // whole request path without query; "*" matches one segment, a final "**" the rest
    std::optional<unsigned> status;
    std::optional<std::string> body;
    std::string content_type = "application/json";
    std::chrono::milliseconds delay{0};
    Stall stall = Stall::None;
    bool reset = false;
    std::optional<int> times;  // matching requests it applies to; none: all of them
};

struct RecordedRequest {
    std::uint64_t seq = 0;
    std::string method;
    std::string target;  // path and query as sent
    std::string path;    // without the query
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    TimePoint at;

    std::optional<std::string> header(std::string_view name) const;  // case-insensitive
    nlohmann::json json_body() const;                                // discarded value when not JSON
};

struct TimerSession {
    std::string id;
    std::string workspace_id;
    std::string user_id;
    std::string project_code;
    std::string task_code;
    std::string task_title;
    std::optional<std::string> section_id;
    std::optional<std::string> section_name;
    std::string source;
    TimePoint started_at;
    std::optional<TimePoint> ended_at;
    std::optional<TimePoint> last_heartbeat_at;
    std::string end_reason;
    std::string notes;
    std::int64_t idle_seconds = 0;
    std::int64_t kept_seconds = 0;

    bool running() const { return !ended_at.has_value(); }
};

struct StartTimer {
    std::string workspace_id;
    std::string project_code;
    std::string task_code;
    std::optional<std::string> section_id;
    std::string user_id;  // empty: the default user
    std::optional<TimePoint> started_at;
    std::string source = "web";
};

struct UploadedEntry {
    std::string workspace_id;
    std::string session_id;
    std::string client_id;
    nlohmann::json item;  // the item as uploaded the first time
    int deliveries = 0;   // how often the same clientId arrived
    TimePoint received_at;
};

struct PresenceReport {
    std::string user_id;
    std::string workspace_id;
    std::string kind;  // "alive" or "closed"
    TimePoint at;
};

struct MoodRecord {
    std::string user_id;
    std::string workspace_id;
    std::string date;
    std::string mood;
    std::string note;
};

struct IssuedToken {
    std::string token;
    nlohmann::json user;
};

struct LiveClient {
    std::uint64_t id = 0;
    std::string user_id;
    std::string workspace_id;
    bool open = false;
    std::vector<nlohmann::json> received;  // messages the client sent, in order
};

struct LiveTarget {
    std::string workspace_id;  // empty: every workspace
    std::string user_id;       // empty: every user
};

struct Release {
    std::string version;
    std::string notes;
    std::string pub_date;            // RFC 3339
    std::string package;             // the package's bytes, signed with the feed's key
    bool corrupt_signature = false;  // serve a signature that does not verify
    bool tampered_package = false;   // serve the package changed after it was signed
    bool foreign_signer = false;     // sign with a key other than the published one
    // The feed's "platforms" entries, each pointing at the same package.
    std::vector<std::string> platforms = {"linux-x86_64", "windows-x86_64"};
};

class Server {
public:
    explicit Server(Options options = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    void start();  // binds and serves; throws std::system_error when the port cannot be bound
    void stop();   // final: a stopped server is not started again

    std::uint16_t port() const;
    std::string base_url() const;       // "http://127.0.0.1:PORT": the site origin
    std::string api_base() const;       // base_url() + "/api"
    std::string ws_base() const;        // "ws://127.0.0.1:PORT"
    std::string releases_base() const;  // base_url() + "/releases/brannovale-app"

    // Faults.
    std::uint64_t add_fault(Fault fault);
    void remove_fault(std::uint64_t id);
    void clear_faults();

    // Recorded requests (everything but the control interface), oldest first.
    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests(std::string_view method, std::string_view path_pattern) const;
    // Waits until `count` matching requests were recorded; answers the last of them.
    std::optional<RecordedRequest> wait_for_request(std::string_view method, std::string_view path_pattern,
                                                    std::chrono::milliseconds timeout, std::size_t count = 1);
    void clear_requests();

    // Accounts.
    IssuedToken issue_token(std::string_view user_id = kDefaultUserId);
    std::optional<std::string> last_issued_token() const;  // by sign-in or issue_token
    bool token_valid(std::string_view token) const;
    void revoke_token(std::string_view token);

    // Timers, as the web app or another device would run them (live messages go out as for the API).
    TimerSession start_timer(const StartTimer& request);  // throws std::invalid_argument on unknown ids
    std::optional<TimerSession> stop_timer(std::string_view workspace_id,
                                           std::string_view user_id = kDefaultUserId,
                                           std::string_view end_reason = "remote");
    std::vector<TimerSession> running_timers() const;
    std::vector<TimerSession> timer_sessions() const;  // running and ended
    std::optional<TimerSession> timer_session(std::string_view id) const;

    // What the program reported.
    std::vector<UploadedEntry> entries(std::string_view session_id = {}) const;
    std::optional<UploadedEntry> entry(std::string_view client_id) const;
    std::vector<PresenceReport> presence_reports() const;
    std::vector<MoodRecord> moods() const;
    void set_availability(std::string_view workspace_id,
                          nlohmann::json data);  // the `data` of availability/now

    // Live channel.
    std::size_t push_live(const nlohmann::json& message,
                          const LiveTarget& target = {});  // answers deliveries
    std::size_t drop_live(const LiveTarget& target = {});  // closes matching connections; answers how many
    std::vector<LiveClient> live_clients() const;
    // Waits until a live client has sent a message for which `match` holds.
    bool wait_for_live_message(const std::function<bool(const nlohmann::json&)>& match,
                               std::chrono::milliseconds timeout);
    bool wait_for_live_clients(std::size_t open_count, std::chrono::milliseconds timeout);

    // Release feed.
    void set_release(Release release);
    Release release() const;
    std::string updater_public_key() const;  // base64 of the raw Ed25519 public key

    // The service's clock (answers, Date headers, timers). None: the system clock.
    void set_now(std::optional<TimePoint> now);
    TimePoint now() const;

    // Back to the seeded state; faults, recordings and tokens are dropped as well.
    void reset();

    nlohmann::json state_json() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace devservice
