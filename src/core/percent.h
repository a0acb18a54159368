#pragma once
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Percent-encoding for URL path segments and application/x-www-form-urlencoded queries.
namespace core {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// Keeps only the unreserved characters of RFC 3986 (A-Z a-z 0-9 - . _ ~); every other byte becomes %XX
// with upper-case hex, so "/" and "?" cannot leave the segment.
std::string percent_encode_path_segment(std::string_view text);

// The form serializer of the URL Standard: A-Z a-z 0-9 * - . _ kept, a blank as "+", the rest %XX.
std::string form_urlencode(std::string_view text);

// "k1=v1&k2=v2", each name and value form-encoded, in the given order.
std::string form_urlencode_pairs(std::initializer_list<std::pair<std::string_view, std::string_view>> pairs);

// Replaces each "%" followed by two hex digits with that byte; any other "%" stays as it is.
// The result is bytes: it need not be valid UTF-8.
std::string percent_decode(std::string_view text);

// Parses a query (without its "?") the way the URL Standard reads form data: pieces split at "&", empty
// pieces skipped, the name up to the first "=" (a piece without "=" has an empty value), "+" read as a
// blank, %XX decoded, and ill-formed UTF-8 replaced by U+FFFD.
QueryPairs parse_query(std::string_view query);

}  // namespace core
