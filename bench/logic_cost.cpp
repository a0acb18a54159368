// What the program's logic costs while a timer is tracked: the whole program on the headless shell
// (tracker, activity sync with its uploads, and every loop setup starts) through one hour of tracking,
// against the dev service running as a separate process so that its work is not counted here.
// The hour passes on the fake clock, so the figure is the CPU the loops themselves spend per hour,
// not the time the hour takes.
//
//   build/release/bench/logic_cost [--hours N]   (starts build/release/devservice/trellion-devservice)
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "core/http_curl.h"
#include "core/json.h"
#include "core/log.h"
#include "platform/credential_store.h"
#include "platform/fake/foreground_fake.h"
#include "platform/fake/memory_credential_store.h"
#include "support/app_fixture.h"

using namespace std::chrono_literals;

namespace {

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto secs = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return secs(usage.ru_utime) + secs(usage.ru_stime);
}

long rollup_kb(const char* field) {
    std::ifstream in("/proc/self/smaps_rollup");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
            return std::stol(line.substr(n + 1));
    return -1;
}

struct DevService {
    pid_t pid = -1;
    std::string origin;
    ~DevService() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

core::json::Ordered control(core::http::Client& http, const std::string& origin, const std::string& path,
                            const core::json::Ordered& body) {
    core::http::Request request{"POST", origin + path, {{"Content-Type", "application/json"}}, body.dump()};
    auto answer = http.send(request);
    if (!answer || answer->status / 100 != 2) {
        std::fprintf(stderr, "control %s failed\n", path.c_str());
        std::exit(1);
    }
    return core::json::Ordered::parse(answer->body, nullptr, false)["data"];
}

// Waits in real time until the number of loops parked on the fake clock stops changing.
std::size_t settled(core::FakeClock& clock) {
    std::size_t last = clock.parked();
    for (int still = 0; still < 20;) {
        std::this_thread::sleep_for(10ms);
        std::size_t now = clock.parked();
        still = now == last ? still + 1 : 0;
        last = now;
    }
    return last;
}

}  // namespace

int main(int argc, char** argv) {
    int hours = 1;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--hours") == 0)
            hours = std::max(1, std::atoi(argv[i + 1]));
    spdlog::set_level(spdlog::level::warn);

    // The dev service on a port of its own choosing, outside this process.
    const int port = 20000 + int(getpid() % 20000);
    DevService service;
    service.origin = "http://127.0.0.1:" + std::to_string(port);
    service.pid = fork();
    if (service.pid == 0) {
        std::string self(argv[0]);
        std::string binary = self.substr(0, self.rfind("/bench/")) + "/devservice/trellion-devservice";
        execl(binary.c_str(), binary.c_str(), "--port", std::to_string(port).c_str(), nullptr);
        _exit(127);
    }
    auto http = core::http::make_client({5s, std::nullopt});
    for (int i = 0; i < 200 && !http->send({"GET", service.origin + "/__control/health", {}, std::nullopt});
         ++i)
        std::this_thread::sleep_for(25ms);

    auto probe = std::make_shared<platform::fake::FakeForegroundProbe>();
    auto credentials = std::make_shared<platform::fake::MemoryCredentialStore>();
    testing_support::AppFixture fixture([&](shell::headless::HeadlessApp& app) {
        app.manage<platform::ForegroundProbeState>(platform::ForegroundProbeState{probe});
        app.manage<platform::CredentialStoreState>(platform::CredentialStoreState{credentials});
        app.manage<host::Endpoints>(host::Endpoints{"dev", service.origin + "/api", service.origin,
                                                    "ws://127.0.0.1:" + std::to_string(port),
                                                    service.origin + "/releases/brannovale-app"});
    });
    auto token = control(*http, service.origin, "/__control/tokens", {{"userId", "u_mara"}})["token"];
    (void)credentials->write("Brannovale/auth_token", token.get<std::string>());
    auto timer = control(*http, service.origin, "/__control/timers/start",
                         {{"workspaceId", "w1"}, {"projectCode", "WEB"}, {"taskCode", "WEB-12"}});
    const std::string session = timer["id"].get<std::string>();

    probe->show("code", "main.cpp - trellion - Visual Studio Code", "/usr/share/code/code");
    (void)fixture.call("start_session_tracking", {{"workspaceId", "w1"}, {"sessionId", session}});
    (void)fixture.call("start_tracking",
                       {{"sessionId", session}, {"taskId", "WEB-12"}, {"workspaceId", "w1"}});
    (void)fixture.call("start_activity_sync", {{"workspaceId", "w1"}, {"projectId", "WEB"}});
    core::FakeClock& clock = fixture.clock();
    const std::size_t loops = settled(clock);

    const long anon_before = rollup_kb("Pss_Anon");
    const double cpu_before = cpu_seconds();
    const auto real_before = std::chrono::steady_clock::now();
    const char* kApps[][2] = {{"code", "upload.cpp - trellion - Visual Studio Code"},
                              {"firefox", "Pull request 42 - Mozilla Firefox"},
                              {"kitty", "vim notes.md"},
                              {"slack", "Slack | general"}};
    for (int t = 1; t <= hours * 3600; ++t) {
        if (t % 45 == 0) {
            const auto& app = kApps[(t / 45) % 4];
            probe->show(app[0], app[1]);
        }
        if (!clock.advance_and_settle(1s, loops)) {
            std::fprintf(stderr, "the loops did not settle at %d s\n", t);
            return 1;
        }
    }
    const double cpu = cpu_seconds() - cpu_before;
    const double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - real_before).count();
    const long anon_after = rollup_kb("Pss_Anon");

    auto state =
        http->send({"GET", service.origin + "/__control/entries?sessionId=" + session, {}, std::nullopt});
    std::size_t uploaded = 0;
    if (state)
        uploaded = core::json::Ordered::parse(state->body, nullptr, false)["data"].size();

    std::printf("tracked %d h on the fake clock (%.1f s of real time, %zu loops parked)\n", hours, real,
                loops);
    std::printf("entries uploaded to the service: %zu\n", uploaded);
    std::printf("CPU per hour of tracking: %.2f s\n", cpu / hours);
    std::printf("private memory (Pss_Anon): %.1f MB at the start, %.1f MB after\n", anon_before / 1024.0,
                anon_after / 1024.0);
    return 0;
}
