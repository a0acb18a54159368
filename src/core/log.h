#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/spdlog.h>

namespace core::log {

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
