#pragma once
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace core::json {

// Objects built as maps at run time: members come out in byte order of their names.
using Json = nlohmann::json;
// Records with a declared member order.
using Ordered = nlohmann::ordered_json;

// None when the text is not JSON; never throws.
std::optional<Json> parse(std::string_view text);
std::optional<Ordered> parse_ordered(std::string_view text);

// Compact text; a stray invalid UTF-8 byte becomes U+FFFD instead of throwing.
std::string dump(const Json& value);
std::string dump(const Ordered& value);

}  // namespace core::json
