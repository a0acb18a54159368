#include "activity/tracker.h"

#include <openssl/rand.h>

#include <array>
#include <random>
#include <utility>

#include "activity/classifier.h"
#include "activity/window_snapshot.h"
#include "core/json.h"
#include "core/log.h"
#include "core/utf8.h"
#include "platform/foreground.h"

namespace activity {
namespace {

auto tracker_log() { return core::log::get("app_lib::commands::tracker"); }

constexpr const char* kWindowEvent = "brannoval:window";

class TrackerRun {
public:
    TrackerRun(TrackerTaskInputs& inputs, Connection connection)
        : m_in(inputs),
          m_app(*inputs.app),
          m_connection(std::move(connection)),
          m_log(tracker_log()) {
        if (auto* state = m_app.try_state<platform::ForegroundProbeState>())
            m_probe = state->probe;
        m_span.id = new_entry_id();
        m_span.started_at = now();
    }

    void run() {
        try {
            while (!m_in.stop.get()) {
                end_span_after_gap();
                observe();
                checkpoint();
                m_last_seen = now();
                if (m_app.clock().wait_for(kTrackerPeriod, {&m_in.stop}))
                    break;
            }
        } catch (const core::TaskCancelled&) {
            // Shutting down: the open stretch is still written, then the task ends as cancelled.
            finish();
            m_log->info("Tracker: stopped (shutting down)");
            throw;
        }
        finish();
        m_log->info("Tracker: stopped");
    }

private:
    core::UtcTime now() { return utc(m_app.clock().wall_now()); }

    void observe() {
        std::optional<platform::ForegroundWindow> window;
        try {
            window = m_probe ? m_probe->foreground() : std::nullopt;
        } catch (const std::exception& e) {
            m_log->warn("Tracker: get_foreground_window error: {}",
                        std::string("foreground probe did not finish: ") + e.what());
            return;
        }
        if (!window) {
            m_log->debug("Tracker: no foreground window");
            return;
        }
        m_log->debug("Tracker: foreground app='{}' title='{}'", core::log::printable(window->app_name),
                     core::log::printable(window->title));
        bool same = window->app_name + "|" + window->title == m_span.app_name + "|" + m_span.title;
        if (same && m_span.is_open)
            return;
        if (m_span.is_open) {
            ActivityEntry entry = build_activity_entry(m_span, m_in.owner, now());
            if (auto stored = store(entry))
                m_log->info("Tracker: saved entry app='{}' duration={}s",
                            core::log::printable(entry.app_name), entry.duration);
            else
                keep_for_retry(std::move(entry), stored.error());
        }
        begin_span(*window);
    }

    void begin_span(const platform::ForegroundWindow& window) {
        m_log->info("Tracker: new window \u2014 app='{}' title='{}'", core::log::printable(window.app_name),
                    core::log::printable(window.title));
        std::optional<std::string> document = document_from_title(window.app_name, window.title);
        std::optional<platform::BrowserPage> page;
        if (is_browser(window.app_name)) {
            if (m_seen_browsers.insert(core::to_lower(window.app_name)).second)
                m_log->info("Tracker: tab access to '{}' {}", window.app_name, "not available");
            try {
                page = m_probe->browser_page(window.app_name);
            } catch (const std::exception&) {
            }
        }
        m_span.app_name = window.app_name;
        m_span.title = window.title;
        m_span.exe_path = window.exe_path;
        m_span.documents.clear();
        if (document)
            m_span.documents.push_back(std::move(*document));
        m_span.url = page ? std::optional(page->url) : std::nullopt;
        m_span.page_title = page ? std::optional(page->title) : std::nullopt;
        m_app.emit(kWindowEvent, window_snapshot_to_json({m_span.app_name, m_span.title, m_span.url}));
        m_span.started_at = now();
        m_span.id = new_entry_id();
        m_span.is_open = true;
        m_checkpoint_failure_logged = false;
    }

    void checkpoint() {
        if (!m_span.is_open)
            return;
        core::UtcTime at = now();
        if (whole_seconds(m_span.started_at, at) < kCheckpointAfter.count())
            return;
        ActivityEntry entry = build_activity_entry(m_span, m_in.owner, at);
        if (auto stored = store(entry); !stored) {
            // The span keeps its id and start, so the next cycle writes the whole stretch again; one
            // line per stretch says so.
            if (!std::exchange(m_checkpoint_failure_logged, true))
                m_log->error("Tracker: failed to checkpoint entry: {}", stored.error());
            return;
        }
        m_checkpoint_failure_logged = false;
        m_log->info("Tracker: checkpointed '{}' ({}s)", core::log::printable(entry.app_name), entry.duration);
        m_span.started_at = at;
        m_span.id = new_entry_id();
    }

    // Whether the wall clock jumped since the last cycle: far ahead (a pause) or back at all.
    bool clock_jumped(core::UtcTime at) const {
        return m_last_seen && (at - *m_last_seen > kSleepGap || at < *m_last_seen);
    }

    // After a pause far longer than a cycle, or a clock set back, the stretch ends where it was last
    // seen; the next window seen starts a new one.
    void end_span_after_gap() {
        core::UtcTime at = now();
        if (!m_span.is_open || !clock_jumped(at))
            return;
        ActivityEntry entry = build_activity_entry(m_span, m_in.owner, *m_last_seen);
        if (auto stored = store(entry)) {
            if (at < *m_last_seen)
                m_log->info(
                    "Tracker: saved entry app='{}' duration={}s (ended before the clock went back {}s)",
                    core::log::printable(entry.app_name), entry.duration, whole_seconds(at, *m_last_seen));
            else
                m_log->info("Tracker: saved entry app='{}' duration={}s (ended before a pause of {}s)",
                            core::log::printable(entry.app_name), entry.duration,
                            whole_seconds(*m_last_seen, at));
        } else {
            keep_for_retry(std::move(entry), stored.error());
        }
        m_span.is_open = false;
    }

    void finish() {
        if (!m_span.is_open && m_unsaved.empty())
            return;
        core::UtcTime end = now();
        if (clock_jumped(end))
            end = *m_last_seen;
        if (m_span.is_open) {
            ActivityEntry entry = build_activity_entry(m_span, m_in.owner, end);
            m_span.is_open = false;
            if (auto stored = store(entry); !stored)
                keep_for_retry(std::move(entry), stored.error());
        } else if (auto stored = store_unsaved(); !stored) {
            m_log->error("Tracker: failed to insert entry: {}", stored.error());
        }
        if (!m_unsaved.empty())
            m_log->error("Tracker: {} entries could not be stored and are lost", m_unsaved.size());
    }

    void keep_for_retry(ActivityEntry entry, const std::string& error) {
        m_log->error("Tracker: failed to insert entry: {}", error);
        m_unsaved.push_back(std::move(entry));
    }

    // Entries an earlier write could not store, in order.
    core::Result<void> store_unsaved() {
        while (!m_unsaved.empty()) {
            auto retried = insert_entry(m_connection, m_unsaved.front());
            if (!retried)
                return std::move(retried).take_error();
            m_unsaved.erase(m_unsaved.begin());
        }
        return {};
    }

    // Entries an earlier write could not store go first.
    core::Result<std::size_t> store(const ActivityEntry& entry) {
        if (auto retried = store_unsaved(); !retried)
            return std::move(retried).take_error();
        return insert_entry(m_connection, entry);
    }

    TrackerTaskInputs& m_in;
    shell::App& m_app;
    Connection m_connection;
    std::shared_ptr<spdlog::logger> m_log;
    std::shared_ptr<platform::ForegroundProbe> m_probe;
    OpenSpan m_span;
    std::set<std::string> m_seen_browsers;
    std::optional<core::UtcTime> m_last_seen;
    std::vector<ActivityEntry> m_unsaved;
    bool m_checkpoint_failure_logged = false;
};

void fill_random(std::array<unsigned char, 16>& bytes) {
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) == 1)
        return;
    std::random_device device;
    for (auto& b : bytes)
        b = static_cast<unsigned char>(device());
}

}  // namespace

std::string new_entry_id() {
    std::array<unsigned char, 16> bytes;
    fill_random(bytes);
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 0x0F];
    }
    return out;
}

core::UtcTime utc(core::WallTime t) { return std::chrono::time_point_cast<std::chrono::nanoseconds>(t); }

std::int64_t whole_seconds(core::UtcTime start, core::UtcTime end) {
    if (end <= start)
        return 0;
    return std::chrono::duration_cast<std::chrono::seconds>(end - start).count();
}

ActivityEntry build_activity_entry(const OpenSpan& span, const EntryOwner& owner, core::UtcTime end) {
    core::json::Json metadata = core::json::Json::object();
    metadata["exe_path"] = span.exe_path;
    if (!owner.workspace_id.empty())
        metadata["workspace_id"] = owner.workspace_id;
    if (!span.documents.empty())
        metadata["documents"] = span.documents;
    if (span.url)
        metadata["url"] = *span.url;
    if (span.page_title)
        metadata["page_title"] = *span.page_title;

    ActivityEntry entry;
    entry.id = span.id;
    entry.session_id = owner.session_id;
    entry.task_id = owner.task_id;
    entry.app_name = span.app_name;
    entry.window_title = span.title;
    entry.started_at = core::format_rfc3339(span.started_at);
    entry.ended_at = core::format_rfc3339(end);
    entry.duration = whole_seconds(span.started_at, end);
    entry.is_productive = true;
    entry.is_idle = false;
    entry.metadata_json = core::json::dump(metadata);
    entry.is_synced = false;
    entry.created_at = entry.started_at;
    return entry;
}

core::Result<void> start_tracking(shell::App& app, const std::string& session_id, const std::string& task_id,
                                  const std::optional<std::string>& workspace_id) {
    DbState& db = app.state<DbState>();
    TrackerState& tracker = app.state<TrackerState>();
    {
        auto running = tracker.running.lock();
        if (!running)
            return std::move(running).take_error();
        if (**running) {
            tracker_log()->info("Tracker: already running \u2014 restarting with session {}", session_id);
            if (auto sent = signal_stop(tracker.stop_signal); !sent)
                return sent;
        }
    }
    auto path = database_path(db);
    if (!path)
        return std::move(path).take_error();
    if (path->empty())
        return core::fail("Could not resolve database path for tracking");

    auto receiver = replace_stop_signal(tracker.stop_signal);
    if (!receiver)
        return std::move(receiver).take_error();
    {
        auto running = tracker.running.lock();
        if (!running)
            return std::move(running).take_error();
        **running = true;
    }
    TrackerTaskInputs inputs{&app, *path, EntryOwner{session_id, task_id, workspace_id.value_or("")},
                             std::move(*receiver)};
    app.runtime().spawn("tracker", [inputs = std::move(inputs)]() mutable { tracker_loop(std::move(inputs)); });
    return {};
}

core::Result<void> stop_tracking(TrackerState& state) {
    auto running = state.running.lock();
    if (!running)
        return std::move(running).take_error();
    **running = false;
    return signal_stop(state.stop_signal);
}

core::Result<void> signal_stop(StopSlot& slot) {
    auto signal = slot.lock();
    if (!signal)
        return std::move(signal).take_error();
    if (**signal)
        (void)(**signal)->send(true);
    return {};
}

core::Result<StopReceiver> replace_stop_signal(StopSlot& slot) {
    auto [sender, receiver] = StopSignal::channel(false);
    auto signal = slot.lock();
    if (!signal)
        return std::move(signal).take_error();
    **signal = std::move(sender);
    return std::move(receiver);
}

void tracker_loop(TrackerTaskInputs inputs) {
    auto log = tracker_log();
    log->info("Tracker: spawned task, opening DB at '{}'", inputs.db_path);
    auto connection = open_task_connection(inputs.db_path);
    if (!connection) {
        log->error("Tracker: failed to open DB: {}", connection.error());
        return;
    }
    log->info("Tracker: DB opened OK");
    TrackerRun(inputs, std::move(*connection)).run();
}

}  // namespace activity
