#pragma once
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/result.h"

// The HTTP client interface every service request goes through, and the standard reason phrases.
namespace core::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The value of the first header of that name, compared without regard to ASCII case.
std::optional<std::string> find_header(const Headers& headers, std::string_view name);

struct Request {
    std::string method;
    std::string url;
    Headers headers;
    // Sent as it is; without a Content-Type header of the caller's the request carries none.
    std::optional<std::string> body;
    // The most body the caller takes: a longer one ends the request as a TooLarge failure.
    std::optional<std::size_t> max_body;
    // The most body the caller reads: a longer one ends the transfer there and still answers, with
    // the body cut to this many bytes and `Response::body_cut` set.
    std::optional<std::size_t> keep_body;
    // Told as the body arrives: the bytes received so far and the length the answer announced.
    std::function<void(std::size_t received, std::optional<std::size_t> length)> on_body;
};

struct Response {
    int status = 0;
    Headers headers;  // as received, in order; repeated names stay separate
    std::string body;
    bool body_cut = false;  // the body was longer than the request's `keep_body`

    std::optional<std::string> header(std::string_view name) const { return find_header(headers, name); }
};

struct ClientOptions {
    // The total time-out of a request, from connecting to the end of the body; zero means none.
    std::chrono::milliseconds timeout{0};
    // Without one, requests carry no User-Agent header at all.
    std::optional<std::string> user_agent;
};

enum class FailureKind { Connect, Timeout, TooLarge, Other };

// A request that got no complete answer.
struct Failure {
    FailureKind kind;
    std::string text;  // the transport's own description, for logs and error messages
    // Status and headers when the answer's head had arrived before the failure; its body is empty.
    std::optional<Response> head;
};

using SendResult = std::variant<Response, Failure>;

// Thread-safe: one client may send from several threads at once. Redirects are never followed.
class Client {
public:
    virtual ~Client();

    virtual SendResult send_ex(const Request& request) = 0;

    // The plain path: any answer, whatever its status, or the failure's text.
    Result<Response> send(const Request& request);
};

// "Not Found" for 404; "<unknown status code>" for a code without a standard phrase.
std::string_view reason_phrase(int status);

// "404 Not Found", "299 <unknown status code>".
std::string status_line_text(int status);

}  // namespace core::http
