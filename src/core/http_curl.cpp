#include "core/http_curl.h"

#include <curl/curl.h>

#include <charconv>
#include <mutex>

#include "core/runtime.h"
#include "core/waitable.h"

namespace core::http {
namespace {

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool has_header(const Headers& headers, std::string_view name) {
    return find_header(headers, name).has_value();
}

// A line break would start a header of its own; a NUL would cut the text short when handed to libcurl.
bool has_control_break(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::string_view trim_blanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The head of the answer being received. libcurl reports the heads of interim (1xx) answers too;
// each status line starts over.
struct HeadReader {
    int status = 0;
    Headers headers;
    bool complete = false;

    void on_line(std::string_view line) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.remove_suffix(1);
        }
        if (line.starts_with("HTTP/")) {
            headers.clear();
            complete = false;
            const auto space = line.find(' ');
            status = 0;
            if (space != std::string_view::npos && line.size() >= space + 4) {
                for (char c : line.substr(space + 1, 3)) {
                    status = status * 10 + (c - '0');
                }
            }
        } else if (line.empty()) {
            complete = status >= 200;
        } else if ((line.front() == ' ' || line.front() == '\t') && !headers.empty()) {
            // An obsolete folded line continues the previous header's value.
            headers.back().second += ' ';
            headers.back().second += trim_blanks(line);
        } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
            headers.emplace_back(std::string(line.substr(0, colon)),
                                 std::string(trim_blanks(line.substr(colon + 1))));
        }
    }
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
    static_cast<HeadReader*>(user)->on_line(std::string_view(data, size * count));
    return size * count;
}

// The body being received, held to the request's limit.
struct BodyReader {
    const Request& request;
    const HeadReader& head;
    std::string text;
    bool too_large = false;
    bool cut = false;  // stopped at the request's keep_body

    std::optional<std::size_t> announced_length() const {
        auto value = find_header(head.headers, "Content-Length");
        std::size_t length = 0;
        if (!value)
            return std::nullopt;
        auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), length);
        if (ec != std::errc() || end != value->data() + value->size())
            return std::nullopt;
        return length;
    }
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* reader = static_cast<BodyReader*>(user);
    const std::size_t n = size * count;
    if (const auto keep = reader->request.keep_body; keep && reader->text.size() + n > *keep) {
        reader->text.append(data, *keep - reader->text.size());
        reader->cut = true;
        return 0;  // libcurl ends the transfer with a write error; the answer stands, cut
    }
    if (reader->request.max_body && reader->text.size() + n > *reader->request.max_body) {
        reader->too_large = true;
        return 0;  // libcurl ends the transfer with a write error
    }
    reader->text.append(data, n);
    if (reader->request.on_body)
        reader->request.on_body(reader->text.size(), reader->announced_length());
    return n;
}

FailureKind kind_of(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return FailureKind::Timeout;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
            return FailureKind::Connect;
        default:
            return FailureKind::Other;
    }
}

// How often a transfer on a runtime's thread looks whether the runtime is shutting down.
constexpr long kCancelCheckMs = 100;

struct Transfer {
    CURLcode code = CURLE_OK;
    bool cancelled = false;
};

// Runs the transfer to its end. On a thread of a runtime it also ends, unfinished, once that runtime
// shuts down: shutdown joins every job, and a request left waiting would hold the exit for the rest of
// its time-out.
Transfer perform(CURL* easy) {
    Waitable* cancel = current_cancellation();
    MultiHandle multi(curl_multi_init());
    if (!multi || curl_multi_add_handle(multi.get(), easy) != CURLM_OK) {
        return {CURLE_FAILED_INIT, false};
    }
    Transfer transfer{CURLE_RECV_ERROR, false};
    for (bool finished = false; !finished;) {
        if (cancel && cancel->poll()) {
            transfer.cancelled = true;
            break;
        }
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            break;
        }
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
            if (message->msg == CURLMSG_DONE) {
                transfer.code = message->data.result;
                finished = true;
            }
        }
        if (!finished && curl_multi_poll(multi.get(), nullptr, 0, kCancelCheckMs, nullptr) != CURLM_OK) {
            break;
        }
    }
    curl_multi_remove_handle(multi.get(), easy);
    return transfer;
}

bool method_carries_body(std::string_view method) {
    return method == "POST" || method == "PUT" || method == "PATCH";
}

class CurlClient final : public Client {
public:
    explicit CurlClient(ClientOptions options) : m_options(std::move(options)) {}

    SendResult send_ex(const Request& request) override {
        init_curl_once();
        for (const auto& [name, value] : request.headers) {
            if (name.empty() || has_control_break(name) || has_control_break(value) ||
                name.find(':') != std::string::npos) {
                return Failure{FailureKind::Other, "The request has a malformed header.", std::nullopt};
            }
        }
        if (request.method.empty() || has_control_break(request.method) || has_control_break(request.url)) {
            return Failure{FailureKind::Other, "The request has a malformed method or address.",
                           std::nullopt};
        }

        EasyHandle easy(curl_easy_init());
        if (!easy) {
            return Failure{FailureKind::Other, "Could not start an HTTP request.", std::nullopt};
        }
        CURL* h = easy.get();
        char error_text[CURL_ERROR_SIZE] = {};
        HeadReader head;
        BodyReader body{request, head, {}, false, false};

        curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &head);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
        // A proxy's "200 Connection established" is not the service's answer: a failure inside the
        // tunnel must not come back with that head.
        curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        if (m_options.timeout.count() > 0) {
            curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(m_options.timeout.count()));
        }
        if (m_options.user_agent) {
            curl_easy_setopt(h, CURLOPT_USERAGENT, m_options.user_agent->c_str());
        }

        const std::string& method = request.method;
        bool sends_body = false;
        if (method == "HEAD") {
            curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
        } else if (request.body || method_carries_body(method)) {
            // POST, PUT and PATCH always state their length, even when it is 0.
            const std::string_view payload =
                request.body ? std::string_view(*request.body) : std::string_view("");
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, payload.data());
            sends_body = true;
        }
        // A body makes libcurl send POST; every method but a plain GET, HEAD or POST is named.
        const bool implied =
            method == "HEAD" || (method == "GET" && !sends_body) || (method == "POST" && sends_body);
        if (!implied) {
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
        }

        HeaderList list;
        const auto add_line = [&](const std::string& line) {
            // Appending answers the list's head, which is the one already owned after the first line.
            if (curl_slist* head_of_list = curl_slist_append(list.get(), line.c_str())) {
                (void)list.release();
                list.reset(head_of_list);
            }
        };
        for (const auto& [name, value] : request.headers) {
            // "Name;" is libcurl's way of sending a header with an empty value.
            add_line(value.empty() ? name + ";" : name + ": " + value);
        }
        // libcurl would otherwise label every body as a form and hold larger ones back for a 100 answer.
        if (sends_body && !has_header(request.headers, "Content-Type")) {
            add_line("Content-Type:");
        }
        if (!has_header(request.headers, "Expect")) {
            add_line("Expect:");
        }
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());

        Transfer transfer;
        {
            // The wait is the network's: the pool may give this worker's place to quick jobs meanwhile.
            OffPoolWait off_pool;
            transfer = perform(h);
        }
        if (transfer.cancelled) {
            return Failure{FailureKind::Other, "The request was cancelled: the program is shutting down.",
                           std::nullopt};
        }
        const CURLcode code = transfer.code;
        if (code == CURLE_WRITE_ERROR && body.cut && head.complete) {
            return Response{head.status, std::move(head.headers), std::move(body.text), true};
        }
        if (code != CURLE_OK) {
            Failure failure{kind_of(code), error_text[0] != '\0' ? error_text : curl_easy_strerror(code),
                            std::nullopt};
            if (body.too_large) {
                failure.kind = FailureKind::TooLarge;
                failure.text = "The answer is larger than " + std::to_string(*request.max_body) + " bytes.";
            }
            if (head.complete) {
                failure.head = Response{head.status, std::move(head.headers), {}};
            }
            return failure;
        }
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        return Response{static_cast<int>(status), std::move(head.headers), std::move(body.text)};
    }

private:
    ClientOptions m_options;
};

}  // namespace

std::unique_ptr<Client> make_client(ClientOptions options) {
    return std::make_unique<CurlClient>(std::move(options));
}

}  // namespace core::http
