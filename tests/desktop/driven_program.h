#pragma once
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/http.h"
#include "core/json.h"
#include "core/result.h"
#include "support/temp_dir.h"

namespace desktop_test {

using Json = core::json::Json;

// The real program started by WebKitWebDriver on a display, with its own data, cache and config
// folders. The driver's output, which carries the program's log, goes to a file.
class DrivenProgram {
public:
    // `prepare` may fill the data home ($XDG_DATA_HOME) before the program starts; `program` is the
    // executable the driver starts.
    explicit DrivenProgram(const std::function<void(const std::filesystem::path&)>& prepare = {},
                           const std::string& program = TRELLION_EXE);
    ~DrivenProgram();
    DrivenProgram(const DrivenProgram&) = delete;
    DrivenProgram& operator=(const DrivenProgram&) = delete;

    // Empty when the session started; the reason otherwise.
    const std::string& failure() const { return m_failure; }

    // Runs `body` as the body of a function in the page; the value it returns.
    core::Result<Json> run(const std::string& body);
    // Runs `body` with `done` in scope, and waits for `done(value)`.
    core::Result<Json> run_async(const std::string& body);
    core::Result<Json> navigate(const std::string& url);
    // The page's picture as PNG bytes.
    core::Result<std::string> screenshot();
    // Closes the session's window, as its close button would.
    core::Result<Json> close_window();
    // Any other WebDriver command of this session; `path` follows "/session/<id>" (e.g. "/element").
    core::Result<Json> session_command(const std::string& method, const std::string& path,
                                       const Json& body = nullptr);

    // The program's process id, or -1 once it has ended.
    pid_t program_pid() const;
    // Waits for the program to end, at most `limit`.
    bool wait_program_end(std::chrono::milliseconds limit);
    std::string log() const;
    std::filesystem::path data_home() const { return m_dir / "data"; }

private:
    core::Result<Json> command(const std::string& method, const std::string& path, const Json& body);

    std::filesystem::path m_dir;
    pid_t m_driver = -1;
    pid_t m_program = -1;
    int m_port = 0;
    std::string m_session;
    std::string m_failure;
    std::unique_ptr<core::http::Client> m_http;
};

using testing_support::read_file;

// Runs a command and answers its standard output (fixed commands of the test only).
std::string capture(const std::string& command);

// How many times `needle` occurs in `text` (log lines, for one).
int count_of(const std::string& text, const std::string& needle);

// A script for run_async that settles a bridge call as {ok, value} or {ok: false, error}.
std::string settle(const std::string& call);

// Waits up to `limit` for `condition`, looking again every 50 ms.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace desktop_test
