#include <benchmark/benchmark.h>

#include <memory>

#include "activity/classifier.h"
#include "activity/store.h"
#include "activity/tracker.h"
#include "activity/upload.h"
#include "core/log.h"
#include "platform/fake/foreground_fake.h"
#include "support/temp_dir.h"

#ifdef TRELLION_HAS_DEVSERVICE
#include <devservice/server.h>
#endif

// Last: Xlib's macros clash with names in the headers above.
#ifdef TRELLION_HAS_X11_PROBE
#include "platform/linux/x11_foreground.h"
#include "support/private_x_server.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

using namespace std::chrono_literals;

namespace {

activity::ActivityEntry sample_entry(core::UtcTime start, const std::string& session = "s1") {
    activity::OpenSpan span;
    span.id = activity::new_entry_id();
    span.app_name = "code";
    span.title = "main.cpp \u2014 trellion \u2014 Visual Studio Code";
    span.exe_path = "/usr/share/code/code";
    span.documents = {"main.cpp"};
    span.started_at = start;
    return activity::build_activity_entry(span, {session, "WEB-12", "w1"}, start + 120s);
}

// Each insert commits on its own, as the tracker's do.
void BM_StoreInsert(benchmark::State& state) {
    testing_support::TempDir tmp;
    auto db = activity::open_database(tmp.path());
    core::UtcTime start = activity::utc(std::chrono::system_clock::now());
    for (auto _ : state) {
        state.PauseTiming();
        activity::ActivityEntry e = sample_entry(start);
        state.ResumeTiming();
        benchmark::DoNotOptimize(activity::insert_entry(*db, e));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StoreInsert)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The probe the tracker gets: the X11 one on a private server with an active window, else the fake.
struct ProbeSetup {
    ProbeSetup() {
#ifdef TRELLION_HAS_X11_PROBE
        if (!x.name().empty()) {
            client = XOpenDisplay(x.name().c_str());
            Window w = XCreateSimpleWindow(client, DefaultRootWindow(client), 0, 0, 50, 50, 0, 0, 0);
            std::string title = "main.cpp \u2014 trellion \u2014 Visual Studio Code";
            XChangeProperty(client, w, XInternAtom(client, "_NET_WM_NAME", False),
                            XInternAtom(client, "UTF8_STRING", False), 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
            unsigned long pid = static_cast<unsigned long>(getpid());
            XChangeProperty(client, w, XInternAtom(client, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&pid), 1);
            XChangeProperty(client, DefaultRootWindow(client), XInternAtom(client, "_NET_ACTIVE_WINDOW", False),
                            XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&w), 1);
            XSync(client, False);
            probe = platform::linux_x11::open_foreground_probe(x.name());
            kind = "x11";
        }
#endif
        if (!probe) {
            auto fake = std::make_shared<platform::fake::FakeForegroundProbe>();
            fake->show("code", "main.cpp \u2014 trellion \u2014 Visual Studio Code");
            probe = fake;
            kind = "fake";
        }
    }
    ~ProbeSetup() {
        probe.reset();
#ifdef TRELLION_HAS_X11_PROBE
        if (client)
            XCloseDisplay(client);
#endif
    }
#ifdef TRELLION_HAS_X11_PROBE
    testing_support::PrivateXServer x;
    Display* client = nullptr;
#endif
    std::shared_ptr<platform::ForegroundProbe> probe;
    const char* kind = "";
};

ProbeSetup& probe_setup() {
    static ProbeSetup setup;
    return setup;
}

void BM_BareProbe(benchmark::State& state) {
    auto& setup = probe_setup();
    for (auto _ : state)
        benchmark::DoNotOptimize(setup.probe->foreground());
    state.SetLabel(setup.kind);
}
BENCHMARK(BM_BareProbe)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Probe, classify and store: the most a cycle does (a window change or a checkpoint).
void BM_TrackerCycle(benchmark::State& state) {
    auto& setup = probe_setup();
    testing_support::TempDir tmp;
    auto db = activity::open_database(tmp.path());
    core::UtcTime start = activity::utc(std::chrono::system_clock::now());
    for (auto _ : state) {
        auto window = setup.probe->foreground();
        activity::OpenSpan span;
        span.id = activity::new_entry_id();
        span.app_name = window->app_name;
        span.title = window->title;
        span.exe_path = window->exe_path;
        if (auto document = activity::document_from_title(window->app_name, window->title))
            span.documents.push_back(*document);
        benchmark::DoNotOptimize(activity::is_browser(window->app_name));
        span.started_at = start;
        benchmark::DoNotOptimize(activity::insert_entry(*db, activity::build_activity_entry(span, {"s1", "t1", "w1"},
                                                                                              start + 120s)));
    }
    state.SetLabel(setup.kind);
}
BENCHMARK(BM_TrackerCycle)->Unit(benchmark::kMicrosecond)->UseRealTime();

#ifdef TRELLION_HAS_DEVSERVICE
// 10,000 pending entries of one session, uploaded and deleted by one pass.
void BM_Upload10000(benchmark::State& state) {
    spdlog::set_level(spdlog::level::warn);
    core::log::get("app_lib::session::activity_sync")->set_level(spdlog::level::warn);
    devservice::Server server({.port = 0, .live_ping_interval = 0ms});
    server.start();
    std::string token = server.issue_token().token;
    std::string session = server.start_timer({"w1", "WEB", "WEB-12", std::nullopt, "u_mara"}).id;
    core::FakeClock clock;
    for (auto _ : state) {
        state.PauseTiming();
        testing_support::TempDir tmp;
        auto db = activity::open_database(tmp.path());
        (void)db->execute("BEGIN");
        core::UtcTime start = activity::utc(std::chrono::system_clock::now());
        for (int i = 0; i < 10'000; ++i)
            (void)activity::insert_entry(*db, sample_entry(start + std::chrono::seconds(i), session));
        (void)db->execute("COMMIT");
        state.ResumeTiming();
        activity::upload_pending_entries({server.api_base(), db->file_path(), "w1", token, &clock});
        state.PauseTiming();
        auto left = activity::get_unsynced_entries(*db, 1);
        if (!left || !left->entries.empty())
            state.SkipWithError("entries left behind");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 10'000);
}
BENCHMARK(BM_Upload10000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
