/*
 * Checks and sends the account code's requests to the service API and turns each answer into text.
 * api_request is the entry point: it refuses a bad path or method before touching anything, then
 * builds a fresh client, reads the stored token and hands both to send_api_request.
 * send_api_request checks again, builds the request with JSON headers and a bearer token when one
 * is stored, and sends it. The body of an answer goes through decode_body, which reads the charset
 * from Content-Type and converts other charsets to UTF-8 through ICU, or falls back to repairing
 * the bytes as UTF-8.
 */
#include "auth/service_requests.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <array>
#include <chrono>

#include "auth/token.h"
#include "core/http_curl.h"
#include "core/utf8.h"
#include "host/config.h"

namespace auth {
namespace {

// Passed as ClientOptions::timeout, so it bounds the whole request, from connecting to the last
// body byte.
constexpr std::chrono::seconds kApiTimeout{20};

// The token characters allowed in a method name: ASCII letters, digits and these marks; a byte of
// 0x80 or more fails both tests.
bool is_tchar(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    constexpr std::string_view kMarks = "!#$%&'*+-.^_`|~";
    return kMarks.find(static_cast<char>(c)) != std::string_view::npos;
}

// True when `needle` occurs anywhere in `text` with ASCII case ignored, so "%2E" and "%2e" both
// match.
bool contains_ascii_case_insensitive(std::string_view text, std::string_view needle) {
    return std::search(text.begin(), text.end(), needle.begin(), needle.end(), [](char a, char b) {
               return core::ascii_lower(a) == core::ascii_lower(b);
           }) != text.end();
}

// The charset parameter of a Content-Type value, unquoted.
std::optional<std::string> charset_of(std::string_view content_type) {
    // The search starts after the first ';', so the media type itself is never read as a
    // parameter; for example, 'text/plain; charset="latin1"' yields latin1 with the quotes
    // removed.
    std::size_t at = content_type.find(';');
    while (at != std::string_view::npos) {
        std::string_view rest = content_type.substr(at + 1);
        std::size_t next = rest.find(';');
        std::string_view param = rest.substr(0, next);
        const auto trim = [](std::string_view s) {
            while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
                s.remove_prefix(1);
            while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
                s.remove_suffix(1);
            return s;
        };
        param = trim(param);
        std::size_t eq = param.find('=');
        // Only the name is lower-cased for the match; the value is returned as written, and the
        // first charset parameter wins.
        if (eq != std::string_view::npos && core::ascii_lower(trim(param.substr(0, eq))) == "charset") {
            std::string_view value = trim(param.substr(eq + 1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            return std::string(value);
        }
        // `next` counts from `rest`, so it is moved back into `content_type`: in "a; x=1;
        // charset=..." the first ';' is at 1, the ';' in rest is at 4, and the next pass starts at
        // 1 + 1 + 4 = 6.
        at = next == std::string_view::npos ? next : at + 1 + next;
    }
    return std::nullopt;
}

// Another charset through ICU; an unknown label reads as UTF-8.
std::optional<std::string> convert_to_utf8(const std::string& charset, std::string_view bytes) {
    UErrorCode status = U_ZERO_ERROR;
    // A label ICU cannot open gives none here, and decode_body then treats the bytes as UTF-8.
    UConverter* from = ucnv_open(charset.c_str(), &status);
    if (U_FAILURE(status) || !from)
        return std::nullopt;
    // The buffer holds two UTF-16 units per input byte plus one. If ICU needs more, it reports an
    // overflow status, which counts as a failure, and decode_body falls back.
    std::u16string units(bytes.size() * 2 + 1, u'\0');
    status = U_ZERO_ERROR;
    int32_t n = ucnv_toUChars(from, units.data(), static_cast<int32_t>(units.size()), bytes.data(),
                              static_cast<int32_t>(bytes.size()), &status);
    ucnv_close(from);
    if (U_FAILURE(status))
        return std::nullopt;
    std::string out;
    for (int32_t i = 0; i < n; ++i) {
        char32_t cp = units[i];
        // A high surrogate followed by a low one forms one code point: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600. A lone surrogate is passed on unpaired.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        core::append_utf8(out, cp);
    }
    return out;
}

}  // namespace

core::json::Ordered api_response_to_json(const ApiResponse& response) {
    core::json::Ordered out = core::json::Ordered::object();
    out["status"] = response.status;
    out["body"] = response.body;
    return out;
}

core::http::ClientOptions api_client_options() {
    return {kApiTimeout, std::string(host::kUserAgent)};
}

std::unique_ptr<core::http::Client> build_api_client() {
    return core::http::make_client(api_client_options());
}

std::string error_message_from_body(const core::json::Json& body, std::string_view fallback) {
    if (body.is_object()) {
        auto it = body.find("message");
        if (it != body.end() && it->is_string())
            return it->get<std::string>();
    }
    return std::string(fallback);
}

bool is_api_path(std::string_view path) {
    if (path.empty() || path.front() != '/')
        return false;
    // Rejects any path starting with "//", while a lone "/" still passes.
    if (path.size() > 1 && path.starts_with("//"))
        return false;
    // Any "..", even inside a segment name such as "/a..b", is refused, along with "://" and
    // backslashes.
    if (path.find("://") != std::string_view::npos || path.find('\\') != std::string_view::npos ||
        path.find("..") != std::string_view::npos)
        return false;
    // An encoded dot is a dot segment to many servers; a control byte, blank or fragment would change
    // what the request line says.
    if (contains_ascii_case_insensitive(path, "%2e"))
        return false;
    return std::none_of(path.begin(), path.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7F || b == ' ' || b == '#';
    });
}

std::optional<std::string> parse_method(std::string_view method) {
    std::string upper = core::to_upper(method);
    // The checks run on the upper-cased text, so "trace" is refused just like "TRACE", and an
    // empty method gives none.
    if (upper.empty() || !std::all_of(upper.begin(), upper.end(), [](char c) { return is_tchar(c); }))
        return std::nullopt;
    // TRACE echoes the request (the bearer token with it); CONNECT asks for a tunnel.
    if (upper == "TRACE" || upper == "CONNECT")
        return std::nullopt;
    return upper;
}

// The label is compared lower-cased, but ICU gets it as written. A UTF-8 label, a missing charset
// or a failed conversion all end in to_valid_utf8.
std::string decode_body(const core::http::Response& response) {
    if (auto type = response.header("Content-Type")) {
        if (auto charset = charset_of(*type)) {
            const std::string label = core::ascii_lower(*charset);
            if (label != "utf-8" && label != "utf8") {
                if (auto text = convert_to_utf8(*charset, response.body))
                    return *text;
            }
        }
    }
    return core::to_valid_utf8(response.body);
}

core::Result<ApiResponse> send_api_request(core::http::Client& client, std::string_view api_base,
                                           const std::optional<std::string>& token, std::string_view method,
                                           std::string_view path,
                                           const std::optional<core::json::Ordered>& body) {
    // Path before method, so a request wrong in both reports kNotApiPath.
    if (!is_api_path(path))
        return core::fail(kNotApiPath);
    std::optional<std::string> parsed = parse_method(method);
    if (!parsed)
        return core::fail(kUnknownMethod);

    core::http::Request request;
    request.method = std::move(*parsed);
    // Plain concatenation: the base is used as given, and the leading '/' of the path joins the
    // two.
    request.url = std::string(api_base) + std::string(path);
    request.headers.emplace_back("Accept", "application/json");
    if (token)
        request.headers.emplace_back("Authorization", "Bearer " + *token);
    if (body) {
        request.headers.emplace_back("Content-Type", "application/json");
        request.body = core::json::dump(*body);
    }

    // A failure whose head arrived is still answered with its status below; only a failure without
    // a head becomes kUnreachable.
    core::http::SendResult sent = client.send_ex(request);
    if (auto* failure = std::get_if<core::http::Failure>(&sent)) {
        // The head came, the body did not: the status stands with an empty body.
        if (failure->head)
            return ApiResponse{static_cast<std::uint16_t>(failure->head->status), {}};
        return core::fail(kUnreachable);
    }
    const auto& response = std::get<core::http::Response>(sent);
    // The status is narrowed to 16 bits; the body is always decoded text, never the raw bytes.
    return ApiResponse{static_cast<std::uint16_t>(response.status), decode_body(response)};
}

core::Result<ApiResponse> api_request(shell::App& app, std::string_view method, std::string_view path,
                                      const std::optional<core::json::Ordered>& body) {
    // Refusals come before anything else is touched.
    if (!is_api_path(path))
        return core::fail(kNotApiPath);
    if (!parse_method(method))
        return core::fail(kUnknownMethod);
    // Reached only after both checks pass; each call gets its own client and a fresh read of the
    // token.
    auto client = build_api_client();
    return send_api_request(*client, app.state<host::Endpoints>().api_base, stored_token(app), method, path,
                            body);
}

}  // namespace auth
