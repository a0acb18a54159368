#include "timer/quit.h"

#include <memory>
#include <mutex>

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

// Stops the tracked session on the service and counts it in the ledger.
void end_tracked_session(shell::App& app) {
    auto log = core::log::get("app_lib::session::idle_watchdog");
    auto tracked = tracked_session(app);
    if (!tracked)
        return;
    // Before the stop: a window that hears the stop on its live channel then knows it is this quit's.
    app.emit(kQuittingEvent,
             {{"sessionId", tracked->session_id ? core::json::Ordered(*tracked->session_id) : nullptr}});
    log->info("Quit: active session \u2014 stopping timer before exit");
    stop_background_loops(app);
    core::Clock& clock = app.clock();
    core::Instant t0 = clock.now();
    if (!stop_timer_on_server(app, tracked->workspace_id, "quit", 0))
        log->warn("Quit: server stop failed \u2014 the server will close it at its last heartbeat");
    clear_session(app);
    (void)clock.wait_until(t0 + kQuitSettleTime);
    auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(clock.wall_now() - tracked->started_at).count();
    if (seconds > 0)
        if (auto recorded = record_daily_ledger(app, static_cast<std::uint64_t>(seconds)); !recorded)
            log->warn("Quit: ledger update failed: {}", recorded.error());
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

void say_closed(shell::App& app) {
    auto log = core::log::get("app_lib::session::presence");
    auth::AuthToken token = auth::read_auth_token(app);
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
    if (had_session)
        end_tracked_session(app);
    say_closed(app);
    app.request_exit(0);
}

}  // namespace timer
