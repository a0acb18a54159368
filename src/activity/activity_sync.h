#pragma once
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "activity/tracker.h"
#include "core/guarded.h"
#include "core/http.h"
#include "core/result.h"
#include "shell/app.h"

// The activity sync loop: a heartbeat every minute while a session runs, and an upload pass every
// five minutes or so and once more when it stops.
namespace activity {

inline constexpr std::chrono::seconds kRoundWait{60};
inline constexpr std::chrono::seconds kPassInterval{300};
inline constexpr std::chrono::seconds kStopGrace{2};
inline constexpr std::chrono::seconds kSyncRequestTimeout{30};
// The most of an answer's body that is read and put into an outcome's message.
inline constexpr std::size_t kAnswerBodyLimit = 4096;

struct ActivitySyncState {
    StopSlot stop_signal;
};

enum class PostKind { Ok, NotThere, Refused, Transient };

struct PostOutcome {
    PostKind kind = PostKind::Transient;
    std::string message;  // empty for Ok
    // False when no HTTP answer came at all (no connection, time-out): the service, not one session, is
    // out of reach.
    bool answered = true;
};

// How an answer (or its absence) counts for the sync. A 404 means the session is gone only when the
// service itself said so (its JSON error body); a 404 page from anything in between is passing.
PostOutcome classify_post_answer(const core::http::SendResult& answer);

// POST with the bearer token and a JSON body, through a client of its own (30 s in all, no retry).
PostOutcome post_json_authorized(const std::string& url, const std::string& token, const std::string& json_body);
// The same request through the given client.
PostOutcome post_json_with(core::http::Client& client, const std::string& url, const std::string& token,
                           const std::string& json_body);

using PostJson = std::function<PostOutcome(const std::string& url, const std::string& token, const std::string& body)>;

// How the sync reaches the service; tests register their own before setup.
struct SyncTransport {
    PostJson post = post_json_authorized;
};

struct ActivitySyncTaskInputs {
    shell::App* app;
    std::string workspace_id;
    std::string project_id;
    std::string db_path;
    StopReceiver stop;
};

core::Result<void> start_activity_sync(shell::App& app, const std::string& workspace_id, const std::string& project_id);
core::Result<void> stop_activity_sync(ActivitySyncState& state);
void activity_sync_loop(ActivitySyncTaskInputs inputs);

// The token for a round; a read failure is logged and counts as none.
std::optional<std::string> read_sync_token(shell::App& app);

// "{api_base}/workspaces/{w}/time/timer/heartbeat", the id as one path segment.
std::string heartbeat_url(std::string_view api_base, std::string_view workspace_id);

}  // namespace activity
