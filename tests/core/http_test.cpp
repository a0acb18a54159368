/*
 * Tests the percent-encoding helpers, the HTTP reason phrases and the libcurl-backed client that
 * make_client returns. LoopbackServer accepts on a loopback port the OS picks and gives each
 * connection its own thread. That thread parses one request with Beast, records it as a Seen under
 * a mutex, asks the test's handler for a Reply and writes it out. A reply may stall or fake a
 * proxy tunnel to provoke time-outs and failures. Each test compares the client's Response or
 * Failure with what the server recorded. The last test uses devservice::Server and core::Runtime
 * to show that shutdown ends requests still in flight.
 */
#include "core/http.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

#include "core/http_curl.h"
#include "core/percent.h"
#include "core/runtime.h"
#include "devservice/server.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::ip::tcp;
using core::http::Failure;
using core::http::FailureKind;
using core::http::Response;
using namespace std::chrono_literals;

// ---- percent-encoding ----

TEST(Percent, PathSegmentKeepsOnlyUnreservedCharacters) {
    // Letters, digits, '-', '.', '_' and '~' pass unchanged, so ".." also stays as it is.
    EXPECT_EQ(core::percent_encode_path_segment("ws-1_a.b~C"), "ws-1_a.b~C");
    // Every other character becomes %XX in uppercase hex, '/', '%' and '+' included, so a value
    // can never split or reshape the path.
    EXPECT_EQ(core::percent_encode_path_segment("a/b?c#d e%f+g"), "a%2Fb%3Fc%23d%20e%25f%2Bg");
    EXPECT_EQ(core::percent_encode_path_segment(".."), "..");
    // Multibyte UTF-8 is escaped one byte at a time, and '*' is escaped here although form
    // encoding keeps it.
    EXPECT_EQ(core::percent_encode_path_segment("\xC3\xA9*"), "%C3%A9%2A");
}

TEST(Percent, FormEncodingMatchesTheUrlStandard) {
    // Form encoding turns a space into '+' and keeps '*', '-', '.' and '_', but escapes '~',
    // unlike the path encoder.
    EXPECT_EQ(core::form_urlencode("a b*-._~!'()&=+/\xC3\xA9"), "a+b*-._%7E%21%27%28%29%26%3D%2B%2F%C3%A9");
    // Each key and value is encoded on its own, then joined as key=value with '&', so '&' and '='
    // inside a value come out escaped.
    EXPECT_EQ(core::form_urlencode_pairs({{"redirect uri", "http://127.0.0.1:5/cb"}, {"state", "x&y"}}),
              "redirect+uri=http%3A%2F%2F127.0.0.1%3A5%2Fcb&state=x%26y");
}

TEST(Percent, QueryParsingDecodesPlusEscapesAndKeepsBadEscapes) {
    // In order: '+' decodes to a space while %2B stays a plus; the empty pair from "&&" is
    // dropped; lowercase hex is accepted; a key with no '=' gets an empty value; only the first
    // '=' splits; malformed escapes stay literal; an empty key is kept; a lone %FF becomes the
    // replacement character.
    const core::QueryPairs expected = {
        {"code", "a b+c"}, {"state", "\xC3\xA9"}, {"flag", ""}, {"eq", "x=y"}, {"bad", "%zz%4"},
        {"", "v"},         {"u", "\xEF\xBF\xBD"},
    };
    EXPECT_EQ(core::parse_query("code=a+b%2Bc&&state=%c3%A9&flag&eq=x=y&bad=%zz%4&=v&u=%FF"), expected);
    EXPECT_TRUE(core::parse_query("").empty());
    // A trailing '%' with no hex digits after it is left as it is.
    EXPECT_EQ(core::percent_decode("100%"), "100%");
}

// ---- reason phrases ----

TEST(ReasonPhrase, StandardCodesAndUnknownOnes) {
    EXPECT_EQ(core::http::reason_phrase(100), "Continue");
    EXPECT_EQ(core::http::reason_phrase(200), "OK");
    EXPECT_EQ(core::http::reason_phrase(418), "I'm a teapot");
    EXPECT_EQ(core::http::reason_phrase(421), "Misdirected Request");
    EXPECT_EQ(core::http::reason_phrase(425), "Too Early");
    EXPECT_EQ(core::http::reason_phrase(451), "Unavailable For Legal Reasons");
    EXPECT_EQ(core::http::reason_phrase(511), "Network Authentication Required");
    EXPECT_EQ(core::http::status_line_text(404), "404 Not Found");
    EXPECT_EQ(core::http::status_line_text(500), "500 Internal Server Error");
    // Codes with no standard phrase fall back to one fixed text, including gaps inside known
    // ranges such as 209 and 306, zero and negatives.
    for (int unknown : {0, 99, 209, 306, 419, 499, 509, 600, -1}) {
        EXPECT_EQ(core::http::reason_phrase(unknown), "<unknown status code>") << unknown;
    }
    // status_line_text always puts the number first, even when the phrase is unknown.
    EXPECT_EQ(core::http::status_line_text(299), "299 <unknown status code>");
}

// ---- the libcurl client against a loopback server ----

struct Seen {
    // One request as the server parsed it, with header order and duplicate names kept as received.
    std::string method;
    std::string target;
    core::http::Headers headers;
    std::string body;

    // Looks a header up through core::http::find_header and returns nullopt when it is absent.
    std::optional<std::string> header(std::string_view name) const {
        return core::http::find_header(headers, name);
    }
};

// A proxy's tunnel: answered "200 Connection established", then closed or left silent.
enum class Stall { None, BeforeHead, AfterHead, TunnelThenClose, TunnelThenSilence };

// The handler's instructions for the response; stall picks whether and where the server holds or
// cuts it.
struct Reply {
    int status = 200;
    core::http::Headers headers;
    std::string body;
    Stall stall = Stall::None;
};

// One request per connection, each on its own thread. A stalling reply holds the connection open until
// the client gives up, so the test waits for the client's time-out and nothing else.
class LoopbackServer {
public:
    using Handler = std::function<Reply(const Seen&)>;

    // Binding port 0 lets the OS choose a free port. The port is read back before the accept
    // thread starts, so url() works as soon as construction ends.
    explicit LoopbackServer(Handler handler)
        : m_handler(std::move(handler)),
          m_acceptor(m_io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
        m_port = m_acceptor.local_endpoint().port();
        m_accept_thread = std::thread([this] { accept_loop(); });
    }

    // The flag must be set before the poke connects. The accept loop then sees it once the poke is
    // accepted and returns instead of serving it. Each connection thread ends only when its client
    // closes, so the final joins wait for the clients too.
    ~LoopbackServer() {
        m_stopping = true;
        // Wake the blocking accept with a connection of our own.
        beast::error_code ec;
        tcp::socket poke(m_io);
        poke.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), m_port), ec);
        m_accept_thread.join();
        for (std::thread& t : m_connections) {
            t.join();
        }
    }

    // The target is appended verbatim, so callers pass it already encoded; url("") gives the bare
    // origin used as a proxy address.
    std::string url(std::string_view target) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + std::string(target);
    }

    // Returns a copy under the lock, so a test can read it while connection threads may still
    // append.
    std::vector<Seen> seen() const {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }

private:
    // Runs on the accept thread only. A failed accept or the stop flag ends the loop. Each
    // accepted socket moves into a new thread that owns it.
    void accept_loop() {
        while (true) {
            tcp::socket socket(m_io);
            beast::error_code ec;
            m_acceptor.accept(socket, ec);
            if (m_stopping || ec) {
                return;
            }
            m_connections.emplace_back([this, s = std::move(socket)]() mutable { serve(std::move(s)); });
        }
    }

    // Reads exactly one request. A parse error or an early close drops the connection without
    // recording anything.
    void serve(tcp::socket socket) {
        beast::error_code ec;
        beast::flat_buffer buffer;
        beast::http::request<beast::http::string_body> request;
        beast::http::read(socket, buffer, request, ec);
        if (ec) {
            return;
        }
        // The request is recorded before the handler runs, so tests also see requests whose reply
        // then stalls.
        Seen seen{std::string(request.method_string()), std::string(request.target()), {}, request.body()};
        for (const auto& field : request) {
            seen.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        }
        {
            std::lock_guard lock(m_mutex);
            m_seen.push_back(seen);
        }
        const Reply reply = m_handler(seen);
        // Nothing is sent, so the client waits for a status line until its own time-out.
        if (reply.stall == Stall::BeforeHead) {
            wait_for_client_to_close(socket);
            return;
        }
        // Answers a CONNECT as if the tunnel had opened, then either closes at once or stays
        // silent. Whatever the client sends through the tunnel then fails by a disconnect or by a
        // time-out.
        if (reply.stall == Stall::TunnelThenClose || reply.stall == Stall::TunnelThenSilence) {
            asio::write(socket, asio::buffer(std::string_view("HTTP/1.1 200 Connection established\r\n\r\n")),
                        ec);
            if (reply.stall == Stall::TunnelThenSilence) {
                wait_for_client_to_close(socket);
            }
            return;
        }
        // status_line_text supplies the code and its phrase, e.g. 201 gives "HTTP/1.1 201
        // Created".
        std::string head = "HTTP/1.1 " + core::http::status_line_text(reply.status) + "\r\n";
        for (const auto& [name, value] : reply.headers) {
            head += name + ": " + value + "\r\n";
        }
        // Announces 100 more bytes than it sends, e.g. the 4-byte "part" is advertised as 104. The
        // client gets a complete head but keeps waiting for the body.
        if (reply.stall == Stall::AfterHead) {
            head += "Content-Length: " + std::to_string(reply.body.size() + 100) + "\r\n\r\n" + reply.body;
            asio::write(socket, asio::buffer(head), ec);
            wait_for_client_to_close(socket);
            return;
        }
        // After one exchange the send side is shut to mark the end of data. Reading on until the
        // client hangs up keeps the socket open until the client is done.
        head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
        asio::write(socket, asio::buffer(head + reply.body), ec);
        socket.shutdown(tcp::socket::shutdown_send, ec);
        wait_for_client_to_close(socket);
    }

    // Throws away anything the client sends and stops at the first error, which is end of file
    // once the client closes.
    static void wait_for_client_to_close(tcp::socket& socket) {
        char byte;
        beast::error_code ec;
        while (!ec) {
            socket.read_some(asio::buffer(&byte, 1), ec);
        }
    }

    Handler m_handler;
    asio::io_context m_io;
    tcp::acceptor m_acceptor;
    unsigned short m_port = 0;
    // Atomic because the destructor's thread writes it while the accept thread reads it.
    std::atomic<bool> m_stopping{false};
    std::thread m_accept_thread;
    std::vector<std::thread> m_connections;  // touched by the accept thread only, until the join
    // Guards m_seen only; the handler runs outside it.
    mutable std::mutex m_mutex;
    std::vector<Seen> m_seen;
};

// A proxy set in the environment must not stand between the tests and their loopback server.
class NoProxyForLoopback : public ::testing::Environment {
public:
    // Overwrites any inherited no_proxy before the tests run, so loopback requests go straight to
    // the server.
    void SetUp() override { setenv("no_proxy", "127.0.0.1", 1); }
};
// Registered during static initialization, so it applies to every test in the binary; gtest takes
// ownership of the object.
const auto* const kNoProxy = ::testing::AddGlobalTestEnvironment(new NoProxyForLoopback);

// A fixed answer for tests that only look at what was sent.
Reply ok_reply(const Seen&) {
    return Reply{200, {{"X-Echo", "yes"}}, "hello"};
}

TEST(HttpClient, SendsMethodHeadersAndBodyAndReturnsTheAnswer) {
    LoopbackServer server([](const Seen& seen) {
        return Reply{201,
                     {{"Content-Type", "application/json"}, {"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}},
                     "{\"got\":" + std::to_string(seen.body.size()) + "}"};
    });
    auto client = core::http::make_client({.timeout = 5s});
    // The %2F in the path and the query must reach the server byte for byte, with no re-encoding
    // or normalising.
    const auto response =
        client->send({"PATCH",
                      server.url("/api/items/x%2Fy?q=1"),
                      {{"Content-Type", "application/json"}, {"Authorization", "Bearer t0k"}},
                      std::string("{\"n\":1}")});

    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response->status, 201);
    // The request body {"n":1} is 7 bytes, so the reply is {"got":7}. Those 9 bytes are the
    // Content-Length checked below.
    EXPECT_EQ(response->body, "{\"got\":7}");
    // Header lookup on the response ignores case, as the three spellings here show.
    EXPECT_EQ(response->header("content-type"), "application/json");
    EXPECT_EQ(response->header("CONTENT-LENGTH"), "9");
    EXPECT_EQ(response->header("missing"), std::nullopt);
    // Both Set-Cookie headers come back separately and in order, not merged into one.
    const core::http::Headers cookies = {{"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}};
    core::http::Headers got_cookies;
    std::copy_if(response->headers.begin(), response->headers.end(), std::back_inserter(got_cookies),
                 [](const auto& h) { return h.first == "Set-Cookie"; });
    EXPECT_EQ(got_cookies, cookies);

    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "PATCH");
    EXPECT_EQ(seen[0].target, "/api/items/x%2Fy?q=1");
    EXPECT_EQ(seen[0].body, "{\"n\":1}");
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer t0k");
}

TEST(HttpClient, AddsNoUserAgentOrContentTypeOfItsOwn) {
    LoopbackServer server(ok_reply);
    auto plain = core::http::make_client({});
    // seen[0]: a GET without a body must carry no Content-Length.
    ASSERT_TRUE(plain->send({"GET", server.url("/a"), {}, std::nullopt}).ok());
    ASSERT_TRUE(plain->send({"POST", server.url("/b"), {}, std::string("raw")}).ok());
    // seen[2]: a POST without a body still gets "Content-Length: 0".
    ASSERT_TRUE(plain->send({"POST", server.url("/c"), {}, std::nullopt}).ok());
    // The User-Agent header appears only when the client options set one.
    auto branded = core::http::make_client({.user_agent = "Trellion-Desktop/0.9.7"});
    ASSERT_TRUE(branded->send({"DELETE", server.url("/d"), {}, std::nullopt}).ok());
    // A body never changes the method asked for.
    ASSERT_TRUE(plain->send({"GET", server.url("/e"), {}, std::string("q")}).ok());
    ASSERT_TRUE(plain->send({"DELETE", server.url("/f"), {}, std::string("{}")}).ok());

    const auto seen = server.seen();
    // Indexes 0 to 5 follow the order of the sends above, since each send finishes before the next
    // begins.
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[4].method, "GET");
    EXPECT_EQ(seen[4].body, "q");
    EXPECT_EQ(seen[5].method, "DELETE");
    EXPECT_EQ(seen[5].body, "{}");
    EXPECT_EQ(seen[0].header("User-Agent"), std::nullopt);
    EXPECT_EQ(seen[0].header("Content-Type"), std::nullopt);
    EXPECT_EQ(seen[0].header("Content-Length"), std::nullopt);
    EXPECT_EQ(seen[1].body, "raw");
    EXPECT_EQ(seen[1].header("Content-Type"), std::nullopt);
    EXPECT_EQ(seen[2].header("Content-Length"), "0");
    EXPECT_EQ(seen[2].header("Content-Type"), std::nullopt);
    EXPECT_EQ(seen[3].method, "DELETE");
    EXPECT_EQ(seen[3].header("User-Agent"), "Trellion-Desktop/0.9.7");
}

TEST(HttpClient, DoesNotFollowRedirects) {
    LoopbackServer server([](const Seen&) { return Reply{302, {{"Location", "/elsewhere"}}, ""}; });
    // The 302 is returned as the answer and Location is left to the caller; the server sees
    // exactly one request.
    const auto response = core::http::make_client({})->send({"GET", server.url("/start"), {}, std::nullopt});
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response->status, 302);
    EXPECT_EQ(response->header("Location"), "/elsewhere");
    EXPECT_EQ(server.seen().size(), 1u);
}

TEST(HttpClient, ErrorStatusesAreAnswersNotFailures) {
    // Even a non-standard 5xx code is a Response carrying its body, not a Failure.
    LoopbackServer server([](const Seen&) { return Reply{599, {}, "{\"message\":\"down\"}"}; });
    const auto response = core::http::make_client({})->send({"GET", server.url("/"), {}, std::nullopt});
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response->status, 599);
    EXPECT_EQ(response->body, "{\"message\":\"down\"}");
}

TEST(HttpClient, KeepBodyCutsALongBodyAndStillAnswers) {
    LoopbackServer server([](const Seen& seen) {
        // The path gives the body length, e.g. "/4097" yields 4097 'x's.
        return Reply{500, {}, std::string(std::stoul(seen.target.substr(1)), 'x')};
    });
    const auto client = core::http::make_client({});
    struct Case {
        std::size_t size;
        std::size_t kept;
        bool cut;
    } cases[] = {{10, 10, false}, {4096, 4096, false}, {4097, 4096, true}, {1 << 20, 4096, true}};
    for (const Case& c : cases) {
        core::http::Request request{"POST", server.url("/" + std::to_string(c.size)), {}, "{}"};
        request.keep_body = 4096;
        const auto response = client->send(request);
        ASSERT_TRUE(response.ok()) << response.error();
        EXPECT_EQ(response->status, 500) << c.size;
        EXPECT_EQ(response->body.size(), c.kept) << c.size;
        EXPECT_EQ(response->body_cut, c.cut) << c.size;
    }
}

TEST(HttpClient, TimeOutCoversTheWaitForTheHeadAndForTheBody) {
    LoopbackServer server([](const Seen& seen) {
        Reply reply{200, {{"X-Partial", "1"}}, "part"};
        // "/head" stalls before any head and every other path stalls after it.
        reply.stall = seen.target == "/head" ? Stall::BeforeHead : Stall::AfterHead;
        return reply;
    });
    auto client = core::http::make_client({.timeout = 300ms});

    // send_ex returns either a Response or a Failure that says what kind of failure happened.
    const auto no_head = client->send_ex({"GET", server.url("/head"), {}, std::nullopt});
    const auto* failure = std::get_if<Failure>(&no_head);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->kind, FailureKind::Timeout);
    EXPECT_FALSE(failure->text.empty());
    // No head arrived, so the failure carries none.
    EXPECT_FALSE(failure->head.has_value());

    const auto with_head = client->send_ex({"GET", server.url("/body"), {}, std::nullopt});
    failure = std::get_if<Failure>(&with_head);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->kind, FailureKind::Timeout);
    // The head that did arrive is kept with its status and headers, but the partial body bytes are
    // not.
    ASSERT_TRUE(failure->head.has_value());
    EXPECT_EQ(failure->head->status, 200);
    EXPECT_EQ(failure->head->header("X-Partial"), "1");
    EXPECT_EQ(failure->head->body, "");
}

TEST(HttpClient, AProxyTunnelThatFailsIsAFailureWithoutTheProxysHead) {
    struct Case {
        const char* name;
        Stall tunnel;
        FailureKind kind;
    };
    const Case cases[] = {
        {"dropped", Stall::TunnelThenClose, FailureKind::Connect},
        {"silent", Stall::TunnelThenSilence, FailureKind::Timeout},
    };
    for (const Case& c : cases) {
        // The proxy is rebuilt for each case and its handler reads the case's stall.
        LoopbackServer proxy([&](const Seen&) { return Reply{200, {}, "", c.tunnel}; });
        // The client reaches the https target only through a CONNECT to this loopback proxy.
        setenv("https_proxy", proxy.url("").c_str(), 1);
        const auto outcome = core::http::make_client({.timeout = 500ms})
                                 ->send_ex({"POST", "https://service.test/api/stop", {}, "{}"});
        // Unset before any assertion, since a failing ASSERT returns early and would otherwise
        // leave the proxy set for later tests.
        unsetenv("https_proxy");

        const auto seen = proxy.seen();
        ASSERT_EQ(seen.size(), 1u) << c.name;
        EXPECT_EQ(seen[0].method, "CONNECT") << c.name;
        const auto* failure = std::get_if<Failure>(&outcome);
        // The proxy's "200 Connection established" must never be reported as the service's answer.
        ASSERT_NE(failure, nullptr) << c.name << ": answered as " << std::get<Response>(outcome).status;
        EXPECT_EQ(failure->kind, c.kind) << c.name << ": " << failure->text;
        EXPECT_FALSE(failure->head.has_value()) << c.name;
    }
}

TEST(HttpClient, RefusedConnectionFailsWithAText) {
    unsigned short closed_port;
    {
        asio::io_context io;
        tcp::acceptor probe(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        closed_port = probe.local_endpoint().port();
    }
    auto client = core::http::make_client({.timeout = 5s});
    const std::string url = "http://127.0.0.1:" + std::to_string(closed_port) + "/";

    const auto outcome = client->send_ex({"GET", url, {}, std::nullopt});
    const auto* failure = std::get_if<Failure>(&outcome);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->kind, FailureKind::Connect);

    // send turns the Failure into a non-empty error text.
    const auto simple = client->send({"GET", url, {}, std::nullopt});
    ASSERT_FALSE(simple.ok());
    EXPECT_FALSE(simple.error().empty());
}

TEST(HttpClient, RefusesWhatItMustNotSend) {
    auto client = core::http::make_client({});
    struct Case {
        const char* name;
        core::http::Request request;
    };
    const Case cases[] = {
        {"header injection", {"GET", "http://127.0.0.1:9/", {{"X-A", "1\r\nX-B: 2"}}, std::nullopt}},
        {"NUL in a header",
         {"GET",
          "http://127.0.0.1:9/",
          {{"X-A", std::string("1\0"
                               "2",
                               3)}},
          std::nullopt}},
        {"no method", {"", "http://127.0.0.1:9/", {}, std::nullopt}},
        {"other scheme", {"GET", "file:///etc/passwd", {}, std::nullopt}},
        {"not an address", {"GET", "::", {}, std::nullopt}},
    };
    for (const Case& c : cases) {
        const auto outcome = client->send_ex(c.request);
        const auto* failure = std::get_if<Failure>(&outcome);
        ASSERT_NE(failure, nullptr) << c.name;
        EXPECT_EQ(failure->kind, FailureKind::Other) << c.name;
        EXPECT_FALSE(failure->text.empty()) << c.name;
    }
}

TEST(HttpClient, OneClientServesSeveralThreadsAtOnce) {
    LoopbackServer server(ok_reply);
    auto client = core::http::make_client({.timeout = 5s});
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    // Four threads send five requests each, 20 in all, through one shared client.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i) {
                const auto r = client->send({"GET", server.url("/"), {}, std::nullopt});
                if (r.ok() && r->status == 200 && r->body == "hello") {
                    ++answered;
                }
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(answered, 20);
}

// Shutdown joins every running job, so a request still waiting on the network must end with it rather
// than hold the program open for the rest of its time-out. Timings are real: this is a network wait.
TEST(HttpClient, RuntimeShutdownEndsRequestsInFlightAsFailures) {
    devservice::Server service({.port = 0, .live_ping_interval = 0ms});
    service.start();
    // Three ways to hold a request: no head, a head with a short body, and a 20-second delay.
    service.add_fault({.path = "/api/stalled", .stall = devservice::Stall::BeforeHead});
    service.add_fault({.path = "/api/slow-body", .stall = devservice::Stall::AfterHead});
    service.add_fault({.path = "/api/delayed", .delay = 20s});
    const std::vector<std::string> paths = {"/api/stalled", "/api/slow-body", "/api/delayed"};

    // The 20-second time-out means only the shutdown can end these requests within the 2 seconds
    // checked below.
    auto client = core::http::make_client({.timeout = 20s});
    std::mutex mutex;
    std::vector<std::string> outcomes;
    const auto record = [&](const std::string& path, const core::http::SendResult& result) {
        std::lock_guard lock(mutex);
        outcomes.push_back(path + (std::holds_alternative<Response>(result) ? ": answered" : ": failed"));
    };
    // Four workers, so the three posted jobs and the spawned task can all be waiting at once.
    auto runtime = std::make_unique<core::Runtime>(4);
    // One request from a pool job for each hold, and one from a long-lived task.
    for (const std::string& path : paths) {
        // path is captured by value because the loop variable does not outlive the iteration.
        runtime->post([&, path] {
            record(path, client->send_ex({"GET", service.base_url() + path, {}, std::nullopt}));
        });
    }
    runtime->spawn("fetch", [&] {
        record("task", client->send_ex({"GET", service.base_url() + "/api/stalled", {}, std::nullopt}));
    });
    // Shutdown must start only once every request has reached the service.
    for (const std::string& path : paths) {
        ASSERT_TRUE(service.wait_for_request("GET", path, 5s)) << path;
    }
    // The count of 2 waits for both the pool job's and the task's requests to "/api/stalled".
    ASSERT_TRUE(service.wait_for_request("GET", "/api/stalled", 5s, 2));

    const auto started = std::chrono::steady_clock::now();
    runtime->shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    // Jobs record in any order, so sorting makes the comparison stable.
    std::sort(outcomes.begin(), outcomes.end());
    EXPECT_EQ(outcomes, (std::vector<std::string>{"/api/delayed: failed", "/api/slow-body: failed",
                                                  "/api/stalled: failed", "task: failed"}));
    // Outside the runtime's threads the same client goes on answering.
    const auto after = client->send({"GET", service.base_url() + "/__control/health", {}, std::nullopt});
    ASSERT_TRUE(after.ok());
    EXPECT_EQ(after->status, 200);
}

}  // namespace
