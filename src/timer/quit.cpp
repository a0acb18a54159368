#include "timer/quit.h"

#include <memory>
#include <mutex>
#include <utility>

#include "auth/token.h"
#include "core/log.h"
#include "core/notify.h"
#include "timer/ledger.h"
#include "timer/presence.h"
#include "timer/running.h"
#include "timer/server_stop.h"
#include "timer/session_tracking.h"

namespace timer {
namespace {

// The start of the session a quit ends, until its time is in the ledger. Whichever comes first counts it:
// the sequence after its settle wait, or an exit that ends the program before the sequence got there.
class UncountedSession {
public:
    void hold(std::optional<core::WallTime> started_at) {
        std::lock_guard lock(m_mutex);
        m_started_at = started_at;
    }
    std::optional<core::WallTime> take() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_started_at, std::nullopt);
    }

private:
    std::mutex m_mutex;
    std::optional<core::WallTime> m_started_at;
};

UncountedSession& uncounted_session() {
    static UncountedSession session;
    return session;
}

void count_in_ledger(shell::App& app, core::WallTime started_at) {
    auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(app.clock().wall_now() - started_at).count();
    if (seconds > 0)
        if (auto recorded = record_daily_ledger(app, static_cast<std::uint64_t>(seconds)); !recorded)
            core::log::get("app_lib::session::idle_watchdog")
                ->warn("Quit: ledger update failed: {}", recorded.error());
}

// The one token read of the sequence: a keyring that does not answer must not hold up the exit.
auth::AuthToken read_quit_token(shell::App& app) {
    return auth::read_auth_token_within(app, kQuitTokenReadLimit);
}

// Stops the tracked session on the service and counts it in the ledger. Answers the token it read, or
// nothing when no session was tracked.
std::optional<auth::AuthToken> end_tracked_session(shell::App& app) {
    auto log = core::log::get("app_lib::session::idle_watchdog");
    auto tracked = tracked_session(app);
    if (!tracked)
        return std::nullopt;
    uncounted_session().hold(tracked->started_at);
    // Before the stop: a window that hears the stop on its live channel then knows it is this quit's.
    app.emit(kQuittingEvent,
             {{"sessionId", tracked->session_id ? core::json::Ordered(*tracked->session_id) : nullptr}});
    log->info("Quit: active session \u2014 stopping timer before exit");
    stop_background_loops(app);
    core::Clock& clock = app.clock();
    core::Instant t0 = clock.now();
    auth::AuthToken token = read_quit_token(app);
    if (!stop_timer_on_server(app, token, tracked->workspace_id, "quit", 0))
        log->warn("Quit: server stop failed \u2014 the server will close it at its last heartbeat");
    clear_session(app);
    (void)clock.wait_until(t0 + kQuitSettleTime);
    if (auto started_at = uncounted_session().take())
        count_in_ledger(app, *started_at);
    return token;
}

// "closed" gets a client whose own limit is the report's bound: a request left behind when the bound
// passes then ends by itself at about the same moment, instead of holding up the end of the process
// (which waits for every worker) for the rest of the shared client's 6 seconds.
core::http::Client& closed_report_client() {
    static const std::unique_ptr<core::http::Client> client = make_session_client(kClosedReportLimit);
    return *client;
}

// The outcome of a request that may be abandoned: the worker that sends it fills this in.
struct PendingPost {
    core::Notify done;
    std::mutex mutex;
    std::optional<core::http::SendResult> result;
};

void say_closed(shell::App& app, const auth::AuthToken& token) {
    auto log = core::log::get("app_lib::session::presence");
    if (token.status != auth::TokenStatus::Present)
        return;
    auto workspace = presence_workspace_to_close(app);
    if (!workspace)
        return;
    core::Clock& clock = app.clock();
    core::Instant deadline = clock.now() + kClosedReportLimit;
    auto pending = std::make_shared<PendingPost>();
    // The worker may outlive this wait; it keeps only what it owns.
    app.runtime().post([pending, request = desktop_status_request(app, token.token, *workspace, "closed")] {
        auto answer = closed_report_client().send_ex(request);
        {
            std::lock_guard lock(pending->mutex);
            pending->result = std::move(answer);
        }
        pending->done.notify_one();
    });
    if (!clock.wait_until(deadline, {&pending->done})) {
        log->warn("Quit: closed not said in time");
        return;
    }
    std::lock_guard lock(pending->mutex);
    if (auto* failure = std::get_if<core::http::Failure>(&*pending->result)) {
        // The request's own limit and the bound are the same time: either may be noticed first.
        if (failure->kind == core::http::FailureKind::Timeout)
            log->warn("Quit: closed not said in time");
        else
            log->warn("Quit: closed not said ({})", failure->text);
        return;
    }
    int status = std::get<core::http::Response>(*pending->result).status;
    if (status >= 200 && status <= 299)
        log->info("Quit: told the server Trellion is closed");
    else
        log->warn("Quit: the server answered {} to closed", core::http::status_line_text(status));
}

}  // namespace

void quit_sequence(shell::App& app, bool had_session) {
    uncounted_session().hold(std::nullopt);
    std::optional<auth::AuthToken> token;
    if (had_session)
        token = end_tracked_session(app);
    if (!token)
        token = read_quit_token(app);
    say_closed(app, *token);
    app.request_exit(0);
}

void count_session_of_cut_short_quit(shell::App& app) {
    if (auto started_at = uncounted_session().take())
        count_in_ledger(app, *started_at);
}

}  // namespace timer
