/*
 * Wraps nlohmann parsing so bad text gives an empty optional instead of an exception, for both
 * map-ordered and insertion-ordered objects.
 */
#include "core/json.h"

namespace core::json {

std::optional<Json> parse(std::string_view text) {
    Json j = Json::parse(text, nullptr, false);
    if (j.is_discarded())
        return std::nullopt;
    return j;
}

std::optional<Ordered> parse_ordered(std::string_view text) {
    Ordered j = Ordered::parse(text, nullptr, false);
    if (j.is_discarded())
        return std::nullopt;
    return j;
}

// Indent -1 gives single-line output; ensure_ascii false keeps non-ASCII characters as raw UTF-8.
std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string dump(const Ordered& value) {
    return value.dump(-1, ' ', false, Ordered::error_handler_t::replace);
}

}  // namespace core::json
