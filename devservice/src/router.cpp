/*
 * Turns requests into the pieces endpoints use and matches paths to handlers. split_path cuts a
 * path into segments, which both the wildcard matcher path_matches and Router's "{}" patterns
 * compare one by one. Query strings and captured segments go through percent_decode, and answers
 * are built as JSON bodies by the response helpers. Router::dispatch walks its routes in insertion
 * order and tells an unknown path (404) from a known path requested with the wrong method (405).
 */
#include "router.h"

#include "service.h"

#include <cctype>

namespace devservice {
namespace {

// A leading slash is dropped and every other slash splits, so empty segments are kept: "/a/b"
// gives ["a","b"], "/a/" gives ["a",""], and both "" and "/" give [""].
std::vector<std::string_view> split_path(std::string_view path) {
    std::vector<std::string_view> out;
    if (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    while (true) {
        const auto slash = path.find('/');
        out.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos)
            break;
        path.remove_prefix(slash + 1);
    }
    return out;
}

// ASCII case-insensitive comparison; the cast to unsigned char keeps bytes above 127 within
// tolower's allowed range.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

// Names compare case-insensitively, and the first header wins when one is repeated.
std::optional<std::string> Request::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (iequals(key, name))
            return value;
    return std::nullopt;
}

std::optional<std::string> Request::bearer() const {
    const auto value = header("Authorization");
    constexpr std::string_view kPrefix = "Bearer ";
    // The scheme compares case-insensitively and at least one character must follow it: "bearer
    // abc" gives "abc", while "Bearer " alone gives none.
    if (!value || value->size() <= kPrefix.size() || !iequals(value->substr(0, kPrefix.size()), kPrefix))
        return std::nullopt;
    return value->substr(kPrefix.size());
}

std::optional<std::string> Request::query_value(std::string_view key) const {
    const auto it = query.find(key);
    if (it == query.end())
        return std::nullopt;
    return it->second;
}

std::optional<nlohmann::json> body_object(const Request& request) {
    if (request.body.empty())
        return nlohmann::json::object();
    // Parsing without exceptions yields a discarded value for malformed text, so bad JSON and
    // non-object JSON such as [1] both give none instead of throwing.
    nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object())
        return std::nullopt;
    return body;
}

Response json_response(unsigned status, const nlohmann::json& body) {
    Response response;
    response.status = status;
    // The replace handler substitutes invalid UTF-8 in strings instead of letting dump throw.
    response.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return response;
}

Response data_response(const nlohmann::json& data, unsigned status) {
    return json_response(status, {{"data", data}});
}

Response error_response(const ApiError& error) {
    return json_response(error.status, error_json(error));
}

Response error_response(unsigned status, std::string message, std::string code) {
    return error_response(ApiError{status, std::move(message), std::move(code)});
}

std::string percent_decode(std::string_view text, bool plus_is_space) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A '%' becomes a byte only when two hex digits follow it; otherwise it is copied as is,
        // so "a%2Fb" gives "a/b" while "%zz" stays "%zz".
        if (c == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else if (c == '+' && plus_is_space) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

std::string percent_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        // Only letters, digits and -_.~ pass through; every other byte becomes %XX in upper-case
        // hex, so a space is "%20" and each byte of a multi-byte character is encoded on its own.
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0f];
        }
    }
    return out;
}

// Pieces between '&' split at their first '='; a key without '=' maps to "", empty pieces are
// skipped and a repeated key keeps its last value: "a=1&b&&a=2" gives a="2" and b="".
std::map<std::string, std::string, std::less<>> parse_query(std::string_view query) {
    std::map<std::string, std::string, std::less<>> out;
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view piece = query.substr(0, amp);
        if (!piece.empty()) {
            const auto eq = piece.find('=');
            const std::string key = percent_decode(piece.substr(0, eq), true);
            out[key] =
                eq == std::string_view::npos ? std::string() : percent_decode(piece.substr(eq + 1), true);
        }
        if (amp == std::string_view::npos)
            break;
        query.remove_prefix(amp + 1);
    }
    return out;
}

bool path_matches(std::string_view pattern, std::string_view path) {
    const auto want = split_path(pattern);
    const auto have = split_path(path);
    for (std::size_t i = 0; i < want.size(); ++i) {
        if (want[i] == "**" && i + 1 == want.size())
            return true;
        if (i >= have.size())
            return false;
        if (want[i] != "*" && want[i] != have[i])
            return false;
    }
    return want.size() == have.size();
}

void Router::add(std::string method, std::string pattern, Handler handler) {
    Route route{std::move(method), {}, std::move(handler)};
    // Segments are stored pre-split so dispatch compares them directly; a "{}" segment captures.
    for (auto segment : split_path(pattern))
        route.segments.emplace_back(segment);
    m_routes.push_back(std::move(route));
}

Response Router::dispatch(const Request& request) const {
    const auto segments = split_path(request.path);
    bool path_known = false;
    // Routes are tried in the order they were added, and the first one matching both path and
    // method handles the request.
    for (const auto& route : m_routes) {
        // Only a route with the same segment count can match, so "{}" never spans a slash.
        if (route.segments.size() != segments.size())
            continue;
        Params params;
        bool match = true;
        for (std::size_t i = 0; i < segments.size() && match; ++i) {
            // A capture must be non-empty and is decoded without turning '+' into a space, so
            // "/x/a%20b+c" yields the param "a b+c".
            if (route.segments[i] == "{}") {
                if (segments[i].empty())
                    match = false;
                params.push_back(percent_decode(segments[i], false));
            } else {
                match = route.segments[i] == segments[i];
            }
        }
        if (!match)
            continue;
        // Remembering a path match lets the fallthrough answer 405 instead of 404.
        path_known = true;
        if (route.method == request.method)
            return route.handler(request, params);
    }
    if (path_known)
        return error_response(405, "Method not allowed.", "METHOD_NOT_ALLOWED");
    return error_response(404, "Not found.", "NOT_FOUND");
}

}  // namespace devservice
