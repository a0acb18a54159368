#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/spdlog.h>

namespace core::log {

// Text from outside (window titles, names) fit for one log line: control characters, line and
// paragraph separators and bidirectional controls written as escapes ("\n", "\x1B", "\u{202E}"),
// ill-formed UTF-8 read as U+FFFD, and cut after `max_chars` characters with "…" marking the cut.
std::string printable(std::string_view text, std::size_t max_chars = 200);

// The logger for a module target such as "app_lib::session::presence". Every logger writes to the
// same sinks (standard error by default, plus any capture a test installs).
std::shared_ptr<spdlog::logger> get(std::string_view target);

struct Line {
    std::string target;
    spdlog::level::level_enum level;
    std::string text;
};

// Records every line logged while it lives (tests).
class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    std::vector<Line> lines() const;
    bool contains(std::string_view needle) const;
    void clear();

private:
    struct Sink;
    std::shared_ptr<Sink> m_sink;
};

}  // namespace core::log
