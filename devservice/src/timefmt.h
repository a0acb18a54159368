#pragma once

#include <devservice/server.h>

#include <optional>
#include <string>
#include <string_view>

namespace devservice {

std::string rfc3339(TimePoint at);  // UTC, whole seconds, "+00:00"
std::optional<TimePoint> parse_rfc3339(std::string_view text);
std::string http_date(TimePoint at);  // IMF-fixdate for the Date header
std::string utc_date(TimePoint at);   // %Y-%m-%d
bool is_date(std::string_view text);  // %Y-%m-%d
std::int64_t whole_seconds(TimePoint from, TimePoint to);

}  // namespace devservice
