/*
 * Keeps one process-wide registry of named spdlog loggers that all write through a single
 * distributing sink. A Capture adds its own in-memory sink to that distributor for as long as it
 * lives. get creates a logger on the first use of a target and returns the same one afterwards.
 * printable turns text from outside into something that fits on one log line.
 */
#include "core/log.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include "core/utf8.h"

namespace core::log {
namespace {

struct Registry {
    std::mutex mutex;
    // Every logger is built on this one distributing sink, so adding or removing a sink here
    // affects all loggers at once, including ones already handed out.
    std::shared_ptr<spdlog::sinks::dist_sink_mt> sinks = [] {
        auto d = std::make_shared<spdlog::sinks::dist_sink_mt>();
        d->add_sink(std::make_shared<spdlog::sinks::stderr_color_sink_mt>());
        return d;
    }();
    std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
};

Registry& registry() {
    static Registry* r = new Registry();  // outlives every logging thread
    return *r;
}

}  // namespace

std::string printable(std::string_view text, std::size_t max_chars) {
    std::string out;
    std::size_t count = 0;
    // One character past the limit is enough to know there is a cut.
    for (char32_t c : decode_utf8(truncate_code_points(text, max_chars + 1))) {
        // Example with max_chars 3: for "abcd" the first three characters are written and the
        // fourth only adds the "…", giving "abc…"; "abc" itself ends without one.
        if (count++ == max_chars) {
            out += "\u2026";
            break;
        }
        // Room for the longest escape written below plus its terminator.
        char escape[16];
        if (c == '\n' || c == '\r' || c == '\t') {
            out += c == '\n' ? "\\n" : c == '\r' ? "\\r" : "\\t";
        } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(c));
            out += escape;
        } else if (c == 0x2028 || c == 0x2029 || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
                   (c >= 0x2066 && c <= 0x2069)) {
            std::snprintf(escape, sizeof escape, "\\u{%X}", static_cast<unsigned>(c));
            out += escape;
        } else {
            append_utf8(out, c);
        }
    }
    return out;
}

std::shared_ptr<spdlog::logger> get(std::string_view target) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.loggers.find(target);
    if (it != r.loggers.end())
        return it->second;
    // Built under the registry lock, so two threads asking for a new target at the same time still
    // share one logger.
    auto logger = std::make_shared<spdlog::logger>(std::string(target), r.sinks);
    logger->set_level(spdlog::level::info);
    logger->set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%l] [%n] %v");
    r.loggers.emplace(std::string(target), logger);
    return logger;
}

struct Capture::Sink final : spdlog::sinks::base_sink<std::mutex> {
    std::vector<Line> lines;
    mutable std::mutex read_mutex;

    void sink_it_(const spdlog::details::log_msg& msg) override {
        // base_sink already serializes writes with its own mutex; read_mutex also keeps lines(),
        // contains() and clear() from seeing the vector mid-append.
        std::lock_guard lock(read_mutex);
        lines.push_back({std::string(msg.logger_name.begin(), msg.logger_name.end()), msg.level,
                         std::string(msg.payload.begin(), msg.payload.end())});
    }
    void flush_() override {}
};

Capture::Capture() : m_sink(std::make_shared<Sink>()) { registry().sinks->add_sink(m_sink); }

Capture::~Capture() { registry().sinks->remove_sink(m_sink); }

// Returns a copy, so the caller can inspect it while logging goes on.
std::vector<Line> Capture::lines() const {
    std::lock_guard lock(m_sink->read_mutex);
    return m_sink->lines;
}

bool Capture::contains(std::string_view needle) const {
    std::lock_guard lock(m_sink->read_mutex);
    return std::any_of(m_sink->lines.begin(), m_sink->lines.end(),
                       [&](const Line& l) { return l.text.find(needle) != std::string::npos; });
}

void Capture::clear() {
    std::lock_guard lock(m_sink->read_mutex);
    m_sink->lines.clear();
}

}  // namespace core::log
