/*
 * Runs the real program under WebKitWebDriver for desktop tests and speaks WebDriver to it over
 * HTTP on a loopback port. The constructor does every step in order: it makes a temporary home
 * with data, cache and config folders, spawns the driver with its output in program.log, waits for
 * /status, opens a session whose capabilities name the program binary, and waits until the page's
 * bridge answers. Every later call goes through command, which parses the reply and turns a
 * non-200 status or a reply without value into a failure. The destructor ends the session, stops
 * the driver and removes the folder.
 */
#include "driven_program.h"

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <thread>
#include <vector>

#include "core/http_curl.h"

extern char** environ;

namespace desktop_test {
namespace {

using namespace std::chrono_literals;

// How long the driver, the program and its page may take to come up: a cold start on a busy machine
// is slow, and each wait ends at once when what it waits for is there.
constexpr std::chrono::seconds kStartLimit{60};

// Binding to port 0 lets the kernel pick an unused loopback port, which getsockname reads back
// before the socket is closed so the driver can bind it.
int free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    int port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// The program started by the driver is found as the first pid in the driver's /proc children file;
// pid stays -1 when that file cannot be opened or is empty.
pid_t child_of(pid_t parent) {
    std::ifstream in("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
    pid_t pid = -1;
    in >> pid;
    return pid;
}

}  // namespace

// Collects all that the shell command writes to standard output, or an empty string when popen
// fails.
std::string capture(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        std::array<char, 4096> buf;
        std::size_t n;
        while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
            out.append(buf.data(), n);
        ::pclose(p);
    }
    return out;
}

// Searching again from one past each hit counts overlapping matches: "aa" occurs twice in "aaa".
int count_of(const std::string& text, const std::string& needle) {
    int n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

// The two handlers hand the promise's outcome to run_async's done as an object; undefined is
// turned into null because JSON has no undefined.
std::string settle(const std::string& call) {
    return call +
           ".then((value) => done({ ok: true, value: value === undefined ? null : value }),"
           " (error) => done({ ok: false, error }));";
}

// The condition is checked before any sleep, so one that already holds returns at once, and the
// limit can be overrun by at most one 50 ms sleep plus one check.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

DrivenProgram::DrivenProgram(const std::function<void(const std::filesystem::path&)>& prepare,
                             const std::string& program) {
    // mkdtemp overwrites the X's in place, so the template has to be a writable array, not a
    // literal.
    char tmpl[] = "/tmp/trellion-desktop-XXXXXX";
    m_dir = ::mkdtemp(tmpl);
    for (const char* sub : {"data", "cache", "config"})
        std::filesystem::create_directories(m_dir / sub);
    // The program and the driver inherit these; nothing of the user's folders is touched.
    ::setenv("XDG_DATA_HOME", (m_dir / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (m_dir / "cache").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (m_dir / "config").c_str(), 1);
    ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    if (prepare)
        prepare(m_dir / "data");

    m_port = free_port();
    std::string port_arg = "--port=" + std::to_string(m_port);
    std::string log_path = (m_dir / "program.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opening the log as descriptor 1 and copying it onto 2 sends both output streams of the
    // driver, and with them the program's log, into program.log.
    posix_spawn_file_actions_addopen(&actions, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    char* argv[] = {const_cast<char*>(TRELLION_WEBDRIVER), port_arg.data(), nullptr};
    int rc = ::posix_spawn(&m_driver, TRELLION_WEBDRIVER, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        m_failure = "could not start WebKitWebDriver";
        m_driver = -1;
        return;
    }
    m_http = core::http::make_client({std::chrono::seconds(30), std::nullopt});
    bool exited = false;
    bool ready = eventually(
        [&] {
            // Reaping a driver that ended at start stops the wait at once and, with m_driver set
            // to -1 below, keeps the destructor from signalling or waiting on it.
            if (::waitpid(m_driver, nullptr, WNOHANG) == m_driver)
                return exited = true;
            auto r = m_http->send({"GET", "http://127.0.0.1:" + std::to_string(m_port) + "/status", {}, std::nullopt});
            return r.ok() && r->status == 200;
        },
        kStartLimit);
    if (!ready || exited) {
        m_failure = exited ? "WebKitWebDriver ended at start\n" + log() : "WebKitWebDriver did not answer";
        if (exited)
            m_driver = -1;
        return;
    }
    Json caps = {
        {"capabilities",
         {{"alwaysMatch",
           {{"webkitgtk:browserOptions", {{"binary", program}, {"args", Json::array({"--automation"})}}}}}}}};
    auto made = command("POST", "/session", caps);
    if (!made || !made->contains("sessionId")) {
        m_failure = "no session: " + (made ? made->dump() : made.error()) + "\n" + log();
        return;
    }
    m_session = (*made)["sessionId"].get<std::string>();
    // The driver starts the program when the session is made, so its child can only be looked up
    // after this point.
    m_program = child_of(m_driver);
    // The page is up once the bridge's first answer comes back; a script sent while the first load is
    // still under way fails, so ask again for a while.
    core::Result<Json> ready_page = core::fail("not asked");
    (void)eventually(
        [&] {
            ready_page = run_async("window.__TRELLION_BRIDGE__.invoke('app_environment').then(() => done(true));");
            // Asking again stops early once the program has gone, so a crash at start does not
            // cost the whole limit; ready_page then keeps the last error for the message below.
            return ready_page.ok() || program_pid() <= 0;
        },
        kStartLimit);
    if (!ready_page)
        m_failure = "the page did not come up: " + ready_page.error() + "\n" + log();
}

DrivenProgram::~DrivenProgram() {
    // The session is deleted only while the program still runs; after close_window or a crash the
    // request is skipped.
    if (!m_session.empty() && program_pid() > 0)
        (void)command("DELETE", "/session/" + m_session, nullptr);
    if (m_driver > 0) {
        ::kill(m_driver, SIGTERM);
        ::waitpid(m_driver, nullptr, 0);
    }
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(m_dir, ec);
}

core::Result<Json> DrivenProgram::command(const std::string& method, const std::string& path, const Json& body) {
    core::http::Request req{method, "http://127.0.0.1:" + std::to_string(m_port) + path,
                            {{"Content-Type", "application/json"}}, std::nullopt};
    if (!body.is_null())
        req.body = body.dump();
    auto answer = m_http->send(req);
    if (!answer)
        return core::fail(answer.error());
    auto json = core::json::parse(answer->body);
    // Both success and error replies must be JSON objects with a value member; for an error status
    // the whole body is reported with the status.
    if (!json || !json->is_object() || !json->contains("value"))
        return core::fail("not a WebDriver answer: " + answer->body);
    Json value = (*json)["value"];
    if (answer->status != 200)
        return core::fail(std::to_string(answer->status) + " " + answer->body);
    return value;
}

core::Result<Json> DrivenProgram::run(const std::string& body) {
    return command("POST", "/session/" + m_session + "/execute/sync", {{"script", body}, {"args", Json::array()}});
}

core::Result<Json> DrivenProgram::run_async(const std::string& body) {
    // WebDriver passes the async callback as the last argument, so binding it to done lets the
    // body finish by calling done(value).
    return command("POST", "/session/" + m_session + "/execute/async",
                   {{"script", "const done = arguments[arguments.length - 1];\n" + body}, {"args", Json::array()}});
}

core::Result<Json> DrivenProgram::navigate(const std::string& url) {
    return command("POST", "/session/" + m_session + "/url", {{"url", url}});
}

core::Result<std::string> DrivenProgram::screenshot() {
    auto shot = command("GET", "/session/" + m_session + "/screenshot", nullptr);
    if (!shot)
        return core::fail(shot.error());
    // The screenshot arrives as base64 text; it is written to a file in the temporary home and
    // decoded by the base64 tool, whose output is returned as the bytes.
    std::string encoded = shot->get<std::string>();
    std::string path = (m_dir / "shot.b64").string();
    std::ofstream(path) << encoded;
    return capture("base64 -d " + path);
}

core::Result<Json> DrivenProgram::close_window() {
    return command("DELETE", "/session/" + m_session + "/window", nullptr);
}

core::Result<Json> DrivenProgram::session_command(const std::string& method, const std::string& path,
                                                  const Json& body) {
    return command(method, "/session/" + m_session + path, body);
}

pid_t DrivenProgram::program_pid() const {
    // kill with signal 0 only tests that the process exists, which a zombie still passes, so the
    // state field of /proc/<pid>/stat is read as well.
    if (m_program <= 0 || ::kill(m_program, 0) != 0)
        return -1;
    // A zombie has ended too.
    std::ifstream stat("/proc/" + std::to_string(m_program) + "/stat");
    std::string pid, name, state;
    stat >> pid >> name >> state;
    return state == "Z" ? -1 : m_program;
}

bool DrivenProgram::wait_program_end(std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (program_pid() > 0) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

std::string DrivenProgram::log() const {
    return read_file(m_dir / "program.log");
}

}  // namespace desktop_test
