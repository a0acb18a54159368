// Paths and methods from the web interface, and the percent-encoding behind them.
#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "auth/service_requests.h"
#include "core/percent.h"
#include "core/utf8.h"
#include "fuzz_check.h"
#include "fuzz_input.h"

namespace {

constexpr std::string_view kApiBase = "http://127.0.0.1:47615/api";

// Records the request instead of sending it.
class RecordingClient final : public core::http::Client {
public:
    core::http::SendResult send_ex(const core::http::Request& request) override {
        sent.push_back(request);
        return core::http::Response{200, {}, "{}"};
    }
    std::vector<core::http::Request> sent;
};

std::string url_part(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK)
        return {};
    std::string out(text);
    curl_free(text);
    return out;
}

// RFC 3986's remove_dot_segments over a path that starts with "/".
std::string remove_dot_segments(std::string_view path) {
    std::vector<std::string_view> segments;
    std::size_t at = 1;
    for (;;) {
        const std::size_t slash = path.find('/', at);
        const std::string_view segment =
            path.substr(at, slash == std::string_view::npos ? slash : slash - at);
        if (segment == "..") {
            if (!segments.empty())
                segments.pop_back();
        } else if (segment != ".") {
            segments.push_back(segment);
        }
        if (slash == std::string_view::npos)
            break;
        at = slash + 1;
    }
    std::string out;
    for (std::string_view segment : segments)
        out += "/" + std::string(segment);
    return out;
}

// Where a server puts the request: libcurl's own reading of the URL (it removes dot segments), and
// the path once its escapes are decoded and backslashes read as slashes, as some servers do.
void check_stays_under_base(const std::string& url_text) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    // A URL libcurl will not take is never sent.
    if (curl_url_set(url.get(), CURLUPART_URL, url_text.c_str(), 0) != CURLUE_OK)
        return;
    FUZZ_CHECK(url_part(url.get(), CURLUPART_SCHEME) == "http");
    FUZZ_CHECK(url_part(url.get(), CURLUPART_HOST) == "127.0.0.1");
    FUZZ_CHECK(url_part(url.get(), CURLUPART_PORT) == "47615");
    FUZZ_CHECK(url_part(url.get(), CURLUPART_USER).empty());
    FUZZ_CHECK(url_part(url.get(), CURLUPART_FRAGMENT).empty());
    const std::string path = url_part(url.get(), CURLUPART_PATH);
    FUZZ_CHECK(path.starts_with("/api/"));

    std::string decoded = core::percent_decode(path);
    for (char& c : decoded) {
        if (c == '\\')
            c = '/';
    }
    FUZZ_CHECK(remove_dot_segments(decoded).starts_with("/api/") || remove_dot_segments(decoded) == "/api");
}

void check_path(std::string_view path) {
    RecordingClient client;
    auto sent = auth::send_api_request(client, kApiBase, std::nullopt, "GET", path, std::nullopt);
    FUZZ_CHECK(sent.ok() == auth::is_api_path(path));
    if (!sent) {
        FUZZ_CHECK(client.sent.empty());
        return;
    }
    FUZZ_CHECK(client.sent.size() == 1);
    check_stays_under_base(client.sent[0].url);
}

void check_method(std::string_view method) {
    const auto parsed = auth::parse_method(method);
    if (!parsed)
        return;
    FUZZ_CHECK(!parsed->empty() && *parsed != "TRACE" && *parsed != "CONNECT");
    for (char c : *parsed)
        FUZZ_CHECK(static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7F &&
                   !(c >= 'a' && c <= 'z'));
    FUZZ_CHECK(auth::parse_method(*parsed) == parsed);
}

void check_percent(std::string_view text) {
    const std::string segment = core::percent_encode_path_segment(text);
    FUZZ_CHECK(segment.find_first_of("/?#") == std::string::npos);
    FUZZ_CHECK(core::percent_decode(segment) == text);
    FUZZ_CHECK(core::percent_decode(text).size() <= text.size());

    // A name and value written as a form come back as they were (as valid UTF-8).
    const auto fields = nul_fields(text, 2);
    const std::string_view name = fields[0];
    const std::string_view value = fields[1];
    const core::QueryPairs pairs = core::parse_query(core::form_urlencode_pairs({{name, value}}));
    FUZZ_CHECK(pairs.size() == 1);
    FUZZ_CHECK(pairs[0].first == core::to_valid_utf8(name) && pairs[0].second == core::to_valid_utf8(value));

    for (const auto& [n, v] : core::parse_query(text))
        FUZZ_CHECK(core::is_valid_utf8(n) && core::is_valid_utf8(v));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_path(text);
    check_method(text);
    check_percent(text);
    return 0;
}
