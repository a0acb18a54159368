/*
 * Holds the shared helpers of the HTTP client interface: header lookup, the plain send built on
 * send_ex, and status reason phrases. Client::send keeps only the text of a send_ex failure and
 * drops any head that came with it. reason_phrase looks a status up in kPhrases by binary search,
 * which works only while that table stays sorted by status; status_line_text joins the code and
 * its phrase.
 */
#include "core/http.h"

#include <algorithm>

#include "core/utf8.h"

namespace core::http {
namespace {

struct Phrase {
    int status;
    std::string_view text;
};

// The IANA registry's phrases plus 418, as HTTP libraries commonly list them; sorted by status.
constexpr Phrase kPhrases[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

}  // namespace

std::optional<std::string> find_header(const Headers& headers, std::string_view name) {
    for (const auto& [key, value] : headers) {
        // The first match wins and later repeats of the name are ignored; none when the name is
        // absent.
        if (ascii_iequals(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

Client::~Client() = default;

Result<Response> Client::send(const Request& request) {
    SendResult outcome = send_ex(request);
    // Any head in the failure is dropped, so a caller that needs the status of a broken answer has
    // to use send_ex.
    if (auto* failure = std::get_if<Failure>(&outcome)) {
        return fail(std::move(failure->text));
    }
    return std::get<Response>(std::move(outcome));
}

std::string_view reason_phrase(int status) {
    // lower_bound finds the first entry not below `status`; for 299 that is 300, and the mismatch
    // gives the fallback text.
    const auto* it = std::lower_bound(std::begin(kPhrases), std::end(kPhrases), status,
                                      [](const Phrase& p, int s) { return p.status < s; });
    if (it != std::end(kPhrases) && it->status == status) {
        return it->text;
    }
    return "<unknown status code>";
}

std::string status_line_text(int status) {
    // The code is written as given, so 404 becomes "404 Not Found" and an unlisted code still gets
    // its number.
    std::string out = std::to_string(status);
    out += ' ';
    out += reason_phrase(status);
    return out;
}

}  // namespace core::http
