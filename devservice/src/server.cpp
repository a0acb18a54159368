/*
 * Runs the local HTTP and WebSocket service on Boost.Beast, bound to loopback addresses only. An
 * accept loop gives each connection an HttpSession on its own strand. Apart from control-interface
 * and OPTIONS requests, every request is logged and checked against injected fault rules. The
 * session then drops it, stalls it, sends a forced answer, upgrades it to a LiveSession on the
 * live path, or dispatches it through the Router. LiveSessions register with the LiveHub, which
 * Service also publishes through, and Server's wait methods block on a condition variable that
 * logging and hub changes signal.
 */
#include <devservice/server.h>

#include "crypto.h"
#include "live_hub.h"
#include "routes.h"
#include "timefmt.h"

#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <stdexcept>
#include <thread>

namespace devservice {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using json = nlohmann::json;

namespace {

// Paths under this prefix are not logged or faulted, get no CORS headers and must come from a
// local tool.
constexpr std::string_view kControlPrefix = "/__control";
constexpr std::string_view kLivePath = "/api/time/ws";
// A larger body makes the parser fail, and the session then ends the connection without an answer.
constexpr std::size_t kBodyLimit = 16 * 1024 * 1024;
// Applies while a request is being read; once a whole request has arrived the timer is switched
// off.
constexpr auto kIdleConnection = std::chrono::minutes(5);

// The id is what add_fault returns so remove_fault can target one rule; the vector keeps insertion
// order, which take_fault searches newest first.
struct FaultRule {
    std::uint64_t id;
    Fault fault;
};

bool replaces_answer(const Fault& fault) {
    // A fault with neither status nor body only delays, resets or stalls, and the real handler
    // still answers.
    return fault.status.has_value() || fault.body.has_value();
}

Response forced_answer(const Fault& fault) {
    Response response;
    // A body without a status is sent as 200.
    response.status = fault.status.value_or(200);
    response.content_type = fault.content_type;
    if (fault.body) {
        response.body = *fault.body;
    } else if (response.status >= 400) {
        response.body = error_json({response.status, "Injected failure.", "INJECTED"}).dump();
    }
    return response;
}

// A host name that reaches this machine only. A request naming any other host came through a name
// that a web page pointed at loopback.
bool loopback_host(std::string_view host) {
    if (host.starts_with('[')) {
        host = host.substr(0, host.find(']') + 1);
    } else if (const auto colon = host.rfind(':'); colon != std::string_view::npos) {
        host = host.substr(0, colon);
    }
    if (host == "localhost" || host == "[::1]")
        return true;
    beast::error_code ec;
    // Every 127.x.x.x address counts as loopback, and names other than localhost fail to parse
    // here and are refused.
    const auto address = net::ip::make_address_v4(std::string(host), ec);
    return !ec && address.is_loopback();
}

// The control interface is for local tools (tests, curl, scripts), never for a web page: a browser
// marks a page's requests with Origin or Sec-Fetch-Site ("none" is an address the user typed).
bool from_local_tool(const Request& request) {
    if (request.header("Origin"))
        return false;
    if (const auto site = request.header("Sec-Fetch-Site"); site && *site != "none")
        return false;
    // A request without a Host header is refused.
    const auto host = request.header("Host");
    return host && loopback_host(*host);
}

Request to_request(const http::request<http::string_body>& message) {
    Request request;
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    // The path is the target up to '?', kept undecoded for the router; the query is decoded with
    // '+' as space.
    const auto question = request.target.find('?');
    request.path = request.target.substr(0, question);
    if (question != std::string::npos)
        request.query = parse_query(std::string_view(request.target).substr(question + 1));
    // Headers are kept in message order, repeats included.
    for (const auto& field : message)
        request.headers.emplace_back(field.name_string(), field.value());
    request.body = message.body();
    return request;
}

}  // namespace

// Members are built in declaration order, so service's publish callback reaches hub only once
// requests run, after hub exists; ioc is created last, with at least one thread as its concurrency
// hint.
struct Server::Impl {
    explicit Impl(Options opts)
        : options(std::move(opts)),
          service([this](const LiveTarget& target, const json& message) { hub.publish(target, message); }),
          hub([this] { notify(); }) {
        ioc.emplace(std::max(1, options.threads));
    }

    Response handle(const Request& request) {
        // This check comes before the OPTIONS shortcut, so a page's preflight to the control
        // interface is refused as well.
        if (request.path.starts_with(kControlPrefix) && !from_local_tool(request))
            return error_response(403, "The control interface answers local tools only, not web pages.",
                                  "FORBIDDEN");
        // Any OPTIONS request, whatever its path, gets 204 without routing; write adds the CORS
        // headers when the origin is allowed.
        if (request.method == "OPTIONS") {
            Response response;
            response.status = 204;
            return response;
        }
        return router.dispatch(request);
    }

    // The page origin the answer to `request` may be read from (CORS); none for other pages and for
    // the control interface.
    std::optional<std::string> readable_by(const Request& request) const {
        if (request.path.starts_with(kControlPrefix))
            return std::nullopt;
        // The Origin must equal one configured origin exactly; the comparison is a plain
        // case-sensitive string match.
        auto origin = request.header("Origin");
        if (!origin || std::find(options.allowed_origins.begin(), options.allowed_origins.end(), *origin) ==
                           options.allowed_origins.end())
            return std::nullopt;
        return origin;
    }

    void record(const Request& request) {
        {
            std::lock_guard lock(log_mutex);
            // Sequence numbers keep rising across clear_requests, because only the log is emptied.
            log.push_back({next_seq++, request.method, request.target, request.path, request.headers,
                           request.body, service.now()});
        }
        // Called after log_mutex is released, since waiting predicates read the log while holding
        // wait_mutex.
        notify();
    }

    std::optional<Fault> take_fault(std::string_view method, std::string_view path) {
        std::lock_guard lock(fault_mutex);
        // The newest matching rule wins, so a test can override a broader one.
        for (auto it = faults.rbegin(); it != faults.rend(); ++it) {
            Fault& f = it->fault;
            // An empty method matches every method, and the path goes through path_matches, so
            // "**" patterns apply.
            if ((!f.method.empty() && f.method != method) || !path_matches(f.path, path))
                continue;
            Fault taken = f;
            // A rule with times is used up: with times 2, the first match leaves 1 and the second
            // reaches 0 and erases it; a rule without times stays until removed.
            if (f.times && --*f.times <= 0)
                faults.erase(std::next(it).base());
            return taken;
        }
        return std::nullopt;
    }

    void notify() {
        { std::lock_guard lock(wait_mutex); }
        changed.notify_all();
    }

    template <class Pred>
    bool wait(Pred pred, std::chrono::milliseconds timeout) {
        // A deadline rather than a relative wait keeps spurious and repeated wakeups from
        // stretching the total timeout.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::unique_lock lock(wait_mutex);
        while (!pred()) {
            // At the deadline the predicate gets a last check, so a change that lands just then
            // still counts.
            if (changed.wait_until(lock, deadline) == std::cv_status::timeout)
                return pred();
        }
        return true;
    }

    void accept();

    Options options;
    Service service;
    LiveHub hub;
    Router router;

    std::mutex fault_mutex;
    std::vector<FaultRule> faults;
    std::uint64_t next_fault = 1;

    mutable std::mutex log_mutex;
    std::vector<RecordedRequest> log;
    std::uint64_t next_seq = 1;

    std::mutex wait_mutex;
    std::condition_variable changed;

    std::mutex lifecycle_mutex;
    bool started = false;
    bool stopped = false;
    // Atomic because port() may be read from other threads while start writes it; it stays 0 until
    // start binds.
    std::atomic<std::uint16_t> port{0};
    // Bracketed for IPv6 so base_url can append ":port" directly.
    std::string host;
    // Destroyed before everything above: pending handlers still reach the hub and the service.
    std::optional<net::io_context> ioc;
    std::optional<tcp::acceptor> acceptor;
    // One thread per configured count, each running the same io_context.
    std::vector<std::thread> threads;
};

namespace {

// A session stays alive through the shared pointers captured by its pending handlers, while the
// hub holds only a weak one. Its stream runs on the connection's strand, so all socket and queue
// work happens there, and send and close post to that executor so any thread can call them.
class LiveSession : public LiveSink, public std::enable_shared_from_this<LiveSession> {
public:
    LiveSession(tcp::socket&& socket, Server::Impl& server, LiveTicket ticket)
        : m_ws(std::move(socket)),
          m_server(server),
          m_ticket(std::move(ticket)),
          m_ping(m_ws.get_executor()) {}

    void accept(http::request<http::string_body> request) {
        // Uses Beast's suggested server-side handshake and idle timeouts, so an unresponsive peer
        // is eventually dropped.
        m_ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        m_ws.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
            response.set(http::field::server, "trellion-devservice");
        }));
        // The upgrade request that HttpSession already read is passed in, so the handshake does
        // not read it again.
        m_ws.async_accept(request, beast::bind_front_handler(&LiveSession::on_accept, shared_from_this()));
    }

    void send(std::string text) override {
        net::post(m_ws.get_executor(), [self = shared_from_this(), text = std::move(text)]() mutable {
            self->enqueue(std::move(text));
        });
    }

    void close() override {
        net::post(m_ws.get_executor(), [self = shared_from_this()] {
            // Checked on the strand, so closing twice or after the peer left does nothing; the
            // pending read then fails and on_read reports the client closed.
            if (self->m_ws.is_open())
                self->m_ws.async_close(websocket::close_code::normal, [self](beast::error_code) {});
        });
    }

private:
    void on_accept(beast::error_code ec) {
        // A failed handshake never reaches the hub, and the session ends once its handlers release
        // it.
        if (ec)
            return;
        // Registration and the ready message both happen in this one strand handler, so anything
        // published to the new client is queued after ready.
        m_id = m_server.hub.add(weak_from_this(), m_ticket.user_id, m_ticket.workspace_id);
        enqueue(json{{"type", "ready"}, {"workspaceId", m_ticket.workspace_id}, {"userId", m_ticket.user_id}}
                    .dump());
        schedule_ping();
        read();
    }

    void read() {
        m_ws.async_read(m_buffer, beast::bind_front_handler(&LiveSession::on_read, shared_from_this()));
    }

    void on_read(beast::error_code ec, std::size_t) {
        // Any read error, including a normal close, stops the pings and marks the client closed;
        // no new read is started, so the session dies once its last pending handler finishes.
        if (ec) {
            m_ping.cancel();
            m_server.hub.closed(m_id);
            return;
        }
        const std::string text = beast::buffers_to_string(m_buffer.data());
        // Consuming the whole buffer keeps the next message from being appended to this one.
        m_buffer.consume(m_buffer.size());
        json message = json::parse(text, nullptr, false);
        if (message.is_discarded())
            message = {{"unparsed", text}};
        m_server.hub.received(m_id, std::move(message));
        read();
    }

    void schedule_ping() {
        const auto interval = m_server.options.live_ping_interval;
        // A zero or negative interval turns pings off entirely.
        if (interval.count() <= 0)
            return;
        m_ping.expires_after(interval);
        m_ping.async_wait([self = shared_from_this()](beast::error_code ec) {
            // Cancelling the timer in on_read completes this wait with an error, which ends the
            // ping chain.
            if (ec || !self->m_ws.is_open())
                return;
            // The ping is an application JSON text message, not a WebSocket ping frame.
            self->enqueue(R"({"type":"ping"})");
            self->schedule_ping();
        });
    }

    void enqueue(std::string text) {
        m_queue.push_back(std::move(text));
        // A stream allows one write at a time: a queue of length 1 means none is in flight, so one
        // starts; otherwise the running write's handler picks this text up.
        if (m_queue.size() == 1)
            write_next();
    }

    void write_next() {
        m_ws.text(true);
        // The buffer refers to the front string, which stays in place until its write completes,
        // since push_back on a deque does not move existing elements.
        m_ws.async_write(net::buffer(m_queue.front()),
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             if (ec)
                                 return;
                             self->m_queue.pop_front();
                             if (!self->m_queue.empty())
                                 self->write_next();
                         });
    }

    websocket::stream<beast::tcp_stream> m_ws;
    Server::Impl& m_server;
    LiveTicket m_ticket;
    net::steady_timer m_ping;
    beast::flat_buffer m_buffer;
    std::deque<std::string> m_queue;
    std::uint64_t m_id = 0;
};

// One per TCP connection, looping through read, answer, write and read again while the client
// keeps the connection alive; every step runs on the connection's strand.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(tcp::socket&& socket, Server::Impl& server)
        : m_stream(std::move(socket)), m_server(server), m_timer(m_stream.get_executor()) {}

    void run() {
        // Dispatching puts the first read on the strand, like every later step.
        net::dispatch(m_stream.get_executor(),
                      beast::bind_front_handler(&HttpSession::read, shared_from_this()));
    }

private:
    void read() {
        // A fresh parser for each request, since a Beast parser reads only one message; its body
        // limit must be set before reading starts.
        m_parser.emplace();
        m_parser->body_limit(kBodyLimit);
        m_stream.expires_after(kIdleConnection);
        http::async_read_header(m_stream, m_buffer, *m_parser,
                                beast::bind_front_handler(&HttpSession::on_header, shared_from_this()));
    }

    // HTTP clients hold larger bodies back until the server says "100 Continue"; answering at once
    // spares them their wait.
    void on_header(beast::error_code ec, std::size_t) {
        // Header-read errors go through on_read so a client that closes between requests gets the
        // same half-close.
        if (ec)
            return on_read(ec, 0);
        const auto expect = m_parser->get()[http::field::expect];
        if (!beast::iequals(expect, "100-continue"))
            return read_body();
        // The interim response is held in a shared pointer captured by the handler, which keeps it
        // alive until the write completes.
        auto go_on = std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
        http::async_write(m_stream, *go_on,
                          [self = shared_from_this(), go_on](beast::error_code ec, std::size_t) {
                              if (ec)
                                  return;
                              self->read_body();
                          });
    }

    void read_body() {
        http::async_read(m_stream, m_buffer, *m_parser,
                         beast::bind_front_handler(&HttpSession::on_read, shared_from_this()));
    }

    void on_read(beast::error_code ec, std::size_t) {
        // The client closed between requests, so only the send side is shut.
        if (ec == http::error::end_of_stream) {
            m_stream.socket().shutdown(tcp::socket::shutdown_send, ec);
            return;
        }
        if (ec)
            return;
        m_message = m_parser->release();
        m_request = to_request(m_message);
        // Delays, stalls and slow handlers must not trip the idle timer, which read re-arms for
        // the next request.
        m_stream.expires_never();
        // Cleared for every request so a fault from the previous request on a kept-alive
        // connection never carries over.
        m_fault.reset();
        // Browser preflights and the control interface are not the program's requests.
        if (!m_request.path.starts_with(kControlPrefix) && m_request.method != "OPTIONS") {
            m_server.record(m_request);
            m_fault = m_server.take_fault(m_request.method, m_request.path);
        }
        if (m_fault && m_fault->delay.count() > 0) {
            m_timer.expires_after(m_fault->delay);
            // A cancelled wait, such as when the server stops, skips the answer.
            m_timer.async_wait([self = shared_from_this()](beast::error_code wait_ec) {
                if (!wait_ec)
                    self->answer();
            });
            return;
        }
        answer();
    }

    void answer() {
        // The checks go in priority order: reset, then stall before head, then forced answer, then
        // upgrade, then the normal handler.
        if (m_fault && m_fault->reset) {
            beast::error_code ignored;
            // Zero linger makes close send a reset instead of a graceful shutdown, so the client
            // sees the connection abort.
            m_stream.socket().set_option(net::socket_base::linger(true, 0), ignored);
            m_stream.socket().close(ignored);
            return;
        }
        if (m_fault && m_fault->stall == Stall::BeforeHead)
            return stall();
        const bool forced = m_fault && replaces_answer(*m_fault);
        // A forced answer on the live path replaces the upgrade, so a test can make the handshake
        // fail with any status.
        if (!forced && websocket::is_upgrade(m_message) && m_request.path == kLivePath)
            return upgrade();
        write(forced ? forced_answer(*m_fault) : m_server.handle(m_request));
    }

    void upgrade() {
        const auto ticket = m_request.query_value("ticket");
        // The ticket is redeemed here, so each ticket admits one connection; a missing or unknown
        // ticket gets an ordinary 401 answer.
        auto admitted = ticket ? redeem_live_ticket(m_server.service, *ticket) : std::nullopt;
        if (!admitted)
            return write(error_response(401, "The live ticket is not valid.", "INVALID_TICKET"));
        // The socket moves to the LiveSession, and this HttpSession ends once nothing holds it any
        // more.
        std::make_shared<LiveSession>(m_stream.release_socket(), m_server, std::move(*admitted))
            ->accept(std::move(m_message));
    }

    void write(const Response& answer) {
        // The response lives in a member because async_write needs it to outlive this call.
        auto& response = m_response.emplace();
        response.version(m_message.version());
        response.result(answer.status);
        response.set(http::field::server, "trellion-devservice");
        response.set(http::field::date, http_date(m_server.service.now()));
        response.set(http::field::cache_control, "no-store");
        if (const auto origin = m_server.readable_by(m_request)) {
            response.set(http::field::access_control_allow_origin, *origin);
            response.set(http::field::vary, "Origin");
            response.set(http::field::access_control_allow_headers,
                         "Authorization, Content-Type, Accept, Cache-Control");
            response.set(http::field::access_control_allow_methods, "GET, POST, PUT, PATCH, DELETE, OPTIONS");
        }
        // A 204 with no body gets no Content-Type.
        if (!answer.body.empty() || answer.status != 204)
            response.set(http::field::content_type, answer.content_type);
        // Answer headers are set after the defaults and set replaces a field, so a handler or
        // fault can override Cache-Control or the CORS values.
        for (const auto& [name, value] : answer.headers)
            response.set(name, value);
        response.body() = answer.body;
        response.keep_alive(m_message.keep_alive());
        // prepare_payload sets Content-Length from the body.
        response.prepare_payload();

        if (m_fault && m_fault->stall == Stall::AfterHead) {
            // The serializer is a member so it survives the header write; the body is never sent
            // and the session then stalls.
            m_serializer.emplace(response);
            http::async_write_header(m_stream, *m_serializer,
                                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                         if (!ec)
                                             self->stall();
                                     });
            return;
        }
        http::async_write(m_stream, response,
                          beast::bind_front_handler(&HttpSession::on_write, shared_from_this()));
    }

    void on_write(beast::error_code ec, std::size_t) {
        if (ec)
            return;
        // When the client asked to close, only the send side is shut; otherwise the next request
        // is read.
        if (!m_response->keep_alive()) {
            m_stream.socket().shutdown(tcp::socket::shutdown_send, ec);
            return;
        }
        read();
    }

    // Holds the connection without answering until the client gives up (or the server stops).
    void stall() {
        m_stream.expires_never();
        // Any completion, whether data, end of stream or error, closes the socket; bytes read here
        // are discarded.
        m_stream.async_read_some(m_buffer.prepare(1024),
                                 [self = shared_from_this()](beast::error_code, std::size_t) {
                                     beast::error_code ignored;
                                     self->m_stream.socket().close(ignored);
                                 });
    }

    beast::tcp_stream m_stream;
    Server::Impl& m_server;
    net::steady_timer m_timer;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
    http::request<http::string_body> m_message;
    Request m_request;
    std::optional<Fault> m_fault;
    std::optional<http::response<http::string_body>> m_response;
    std::optional<http::response_serializer<http::string_body>> m_serializer;
};

}  // namespace

void Server::Impl::accept() {
    // Each connection gets its own strand, so its handlers never run at once even with several
    // threads.
    acceptor->async_accept(net::make_strand(*ioc), [this](beast::error_code ec, tcp::socket socket) {
        // An aborted accept or a closed acceptor ends the loop during stop; other accept errors
        // skip that connection and keep accepting.
        if (ec == net::error::operation_aborted || !acceptor->is_open())
            return;
        if (!ec)
            std::make_shared<HttpSession>(std::move(socket), *this)->run();
        accept();
    });
}

// --- Server ------------------------------------------------------------------------------------------

Server::Server(Options options) : m_impl(std::make_unique<Impl>(std::move(options))) {
    // The router uses the first route matching path and method, so API routes registered here win
    // over site or control routes with the same path.
    add_api_routes(m_impl->router, m_impl->service);
    // The origin callback calls base_url lazily, so it reports the port actually bound after
    // start.
    add_site_routes(m_impl->router, m_impl->service, [this] { return base_url(); });
    add_control_routes(m_impl->router, *this, m_impl->options.package_dir);
}

Server::~Server() {
    // Safe to call on a server never started or already stopped, since stop returns early then.
    stop();
}

void Server::start() {
    std::lock_guard lock(m_impl->lifecycle_mutex);
    // A second start does nothing; start after stop does nothing too, because started stays true.
    if (m_impl->started)
        return;
    std::string host = m_impl->options.host == "localhost" ? "127.0.0.1" : m_impl->options.host;
    const auto address = net::ip::make_address(host);
    if (!address.is_loopback())
        throw std::invalid_argument("the dev service binds loopback addresses only");
    // IPv6 addresses are bracketed for URLs: "::1" becomes "[::1]".
    m_impl->host = address.is_v6() ? "[" + host + "]" : host;

    auto& acceptor = m_impl->acceptor.emplace(*m_impl->ioc);
    const tcp::endpoint endpoint(address, m_impl->options.port);
    try {
        acceptor.open(endpoint.protocol());
        acceptor.set_option(net::socket_base::reuse_address(true));
        acceptor.bind(endpoint);
        acceptor.listen(net::socket_base::max_listen_connections);
    } catch (const boost::system::system_error& e) {
        // Resetting the acceptor and leaving started false lets a later start try again.
        m_impl->acceptor.reset();
        throw std::system_error(e.code(), "cannot listen on " + host + ":" + std::to_string(endpoint.port()));
    }
    // Read back from the socket so port 0 reports the port the system chose.
    m_impl->port = acceptor.local_endpoint().port();
    // The first accept is queued before the threads start, so the context has work and run does
    // not return at once.
    m_impl->accept();
    for (int i = 0; i < std::max(1, m_impl->options.threads); ++i)
        m_impl->threads.emplace_back([this] { m_impl->ioc->run(); });
    m_impl->started = true;
}

void Server::stop() {
    std::lock_guard lock(m_impl->lifecycle_mutex);
    if (!m_impl->started || m_impl->stopped)
        return;
    m_impl->stopped = true;
    // stop makes run return on every thread, so the joins finish even with connections still open.
    m_impl->ioc->stop();
    for (auto& thread : m_impl->threads)
        thread.join();
    m_impl->threads.clear();
    // The threads are joined before the acceptor and context go, so no handler runs while they are
    // destroyed.
    m_impl->acceptor.reset();
    // Dropping the context drops every connection with it.
    m_impl->ioc.reset();
}

std::uint16_t Server::port() const {
    return m_impl->port;
}

std::string Server::base_url() const {
    const std::string host = m_impl->host.empty() ? "127.0.0.1" : m_impl->host;
    return "http://" + host + ":" + std::to_string(port());
}

std::string Server::api_base() const {
    return base_url() + "/api";
}

std::string Server::ws_base() const {
    return "ws" + base_url().substr(4);
}

std::string Server::releases_base() const {
    return base_url() + std::string(kReleasePath);
}

std::uint64_t Server::add_fault(Fault fault) {
    std::lock_guard lock(m_impl->fault_mutex);
    const std::uint64_t id = m_impl->next_fault++;
    // Appended last, so take_fault checks it before every older rule.
    m_impl->faults.push_back({id, std::move(fault)});
    return id;
}

void Server::remove_fault(std::uint64_t id) {
    std::lock_guard lock(m_impl->fault_mutex);
    std::erase_if(m_impl->faults, [id](const FaultRule& rule) { return rule.id == id; });
}

void Server::clear_faults() {
    std::lock_guard lock(m_impl->fault_mutex);
    m_impl->faults.clear();
}

std::vector<RecordedRequest> Server::requests() const {
    std::lock_guard lock(m_impl->log_mutex);
    return m_impl->log;
}

std::vector<RecordedRequest> Server::requests(std::string_view method, std::string_view path_pattern) const {
    std::lock_guard lock(m_impl->log_mutex);
    std::vector<RecordedRequest> out;
    for (const auto& r : m_impl->log)
        if ((method.empty() || r.method == method) && path_matches(path_pattern, r.path))
            out.push_back(r);
    return out;
}

std::optional<RecordedRequest> Server::wait_for_request(std::string_view method,
                                                        std::string_view path_pattern,
                                                        std::chrono::milliseconds timeout,
                                                        std::size_t count) {
    std::optional<RecordedRequest> found;
    // The predicate runs again each time record or a hub change notifies, so the log is re-read
    // until enough requests match or time runs out.
    m_impl->wait(
        [&] {
            const auto matching = requests(method, path_pattern);
            if (matching.size() < count)
                return false;
            // count is 1-based: with count 2 the wait ends once two matching requests are logged
            // and returns the second; on timeout found stays empty.
            found = matching[count - 1];
            return true;
        },
        timeout);
    return found;
}

void Server::clear_requests() {
    std::lock_guard lock(m_impl->log_mutex);
    m_impl->log.clear();
}

IssuedToken Server::issue_token(std::string_view user_id) {
    // Runs under the service lock, so the lookup and the issued token are consistent; an unknown
    // user throws invalid_argument.
    return m_impl->service.locked([&](ServiceData& data) {
        const UserRecord* user = data.user(user_id);
        if (!user)
            throw std::invalid_argument("unknown user: " + std::string(user_id));
        return IssuedToken{issue_token_in(data, user->id), user_json(*user)};
    });
}

std::optional<std::string> Server::last_issued_token() const {
    return m_impl->service.locked([](ServiceData& data) { return data.last_token; });
}

bool Server::token_valid(std::string_view token) const {
    return m_impl->service.locked([&](ServiceData& data) { return data.tokens.contains(token); });
}

void Server::revoke_token(std::string_view token) {
    m_impl->service.locked([&](ServiceData& data) {
        if (const auto it = data.tokens.find(token); it != data.tokens.end())
            data.tokens.erase(it);
    });
}

TimerSession Server::start_timer(const StartTimer& request) {
    // The clock is read before the lock is taken, and the same instant is used for the whole
    // start.
    const TimePoint now = m_impl->service.now();
    const StartOutcome outcome =
        m_impl->service.locked([&](ServiceData& data) { return start_timer_in(data, request, now); });
    if (!outcome.session)
        throw std::invalid_argument(outcome.error.message);
    return *outcome.session;
}

std::optional<TimerSession> Server::stop_timer(std::string_view workspace_id, std::string_view user_id,
                                               std::string_view end_reason) {
    const TimePoint now = m_impl->service.now();
    // Only the end reason is set; the other StopRequest fields keep their defaults.
    StopRequest stop;
    stop.end_reason = std::string(end_reason);
    return m_impl->service.locked(
        [&](ServiceData& data) { return stop_timer_in(data, workspace_id, user_id, stop, now); });
}

std::vector<TimerSession> Server::running_timers() const {
    return m_impl->service.locked([](ServiceData& data) {
        std::vector<TimerSession> out;
        for (const auto& s : data.sessions)
            if (s.running())
                out.push_back(s);
        return out;
    });
}

std::vector<TimerSession> Server::timer_sessions() const {
    return m_impl->service.locked([](ServiceData& data) { return data.sessions; });
}

std::optional<TimerSession> Server::timer_session(std::string_view id) const {
    return m_impl->service.locked([&](ServiceData& data) -> std::optional<TimerSession> {
        if (const TimerSession* s = data.session(id))
            return *s;
        return std::nullopt;
    });
}

std::vector<UploadedEntry> Server::entries(std::string_view session_id) const {
    return m_impl->service.locked([&](ServiceData& data) {
        std::vector<UploadedEntry> out;
        // An empty session id returns every entry.
        for (const auto& e : data.entries)
            if (session_id.empty() || e.session_id == session_id)
                out.push_back(e);
        return out;
    });
}

std::optional<UploadedEntry> Server::entry(std::string_view client_id) const {
    return m_impl->service.locked([&](ServiceData& data) -> std::optional<UploadedEntry> {
        // entry_index maps a client id to a position in entries, which is copied out under the
        // lock.
        const auto it = data.entry_index.find(client_id);
        if (it == data.entry_index.end())
            return std::nullopt;
        return data.entries[it->second];
    });
}

std::vector<PresenceReport> Server::presence_reports() const {
    return m_impl->service.locked([](ServiceData& data) { return data.presence; });
}

std::vector<MoodRecord> Server::moods() const {
    return m_impl->service.locked([](ServiceData& data) { return data.moods; });
}

void Server::set_availability(std::string_view workspace_id, nlohmann::json availability) {
    m_impl->service.locked([&](ServiceData& data) {
        WorkspaceRecord* workspace = data.workspace(workspace_id);
        // An unknown workspace throws and leaves the data unchanged.
        if (!workspace)
            throw std::invalid_argument("unknown workspace: " + std::string(workspace_id));
        workspace->availability = std::move(availability);
    });
}

std::size_t Server::push_live(const nlohmann::json& message, const LiveTarget& target) {
    // The count is the number of open sinks the text was handed to, not of clients that have
    // received it.
    return m_impl->hub.publish(target, message);
}

std::size_t Server::drop_live(const LiveTarget& target) {
    return m_impl->hub.close(target);
}

std::vector<LiveClient> Server::live_clients() const {
    return m_impl->hub.clients();
}

bool Server::wait_for_live_message(const std::function<bool(const nlohmann::json&)>& match,
                                   std::chrono::milliseconds timeout) {
    return m_impl->wait(
        [&] {
            // Messages from closed clients count too, until reset clears the history; hub changes
            // wake this predicate through the hub's change callback.
            for (const auto& client : m_impl->hub.clients())
                for (const auto& message : client.received)
                    if (match(message))
                        return true;
            return false;
        },
        timeout);
}

bool Server::wait_for_live_clients(std::size_t open_count, std::chrono::milliseconds timeout) {
    return m_impl->wait(
        [&] {
            std::size_t open = 0;
            // Only clients still flagged open count, and reaching at least open_count is enough.
            for (const auto& client : m_impl->hub.clients())
                open += client.open ? 1 : 0;
            return open >= open_count;
        },
        timeout);
}

void Server::set_release(Release release) {
    m_impl->service.locked([&](ServiceData& data) { data.release = std::move(release); });
}

Release Server::release() const {
    return m_impl->service.locked([](ServiceData& data) { return data.release; });
}

std::string Server::updater_public_key() const {
    return crypto::feed_public_key_base64();
}

void Server::set_now(std::optional<TimePoint> now) {
    m_impl->service.set_now(now);
}

TimePoint Server::now() const {
    return m_impl->service.now();
}

void Server::reset() {
    // Open live connections stay connected; only closed clients and all received messages are
    // forgotten, along with the service data, faults and request log.
    m_impl->service.reset();
    clear_faults();
    clear_requests();
    m_impl->hub.clear_history();
}

nlohmann::json Server::state_json() const {
    // The service part is built under one lock, while live clients and the clock are read
    // afterwards, so the result is not a single atomic snapshot.
    json state = m_impl->service.locked([](ServiceData& data) {
        json timers = json::array();
        for (const auto& s : data.sessions)
            timers.push_back(timer_json(s));
        json entries = json::array();
        for (const auto& e : data.entries)
            entries.push_back(entry_json(e));
        json presence = json::array();
        for (const auto& p : data.presence)
            presence.push_back({{"userId", p.user_id},
                                {"workspaceId", p.workspace_id},
                                {"kind", p.kind},
                                {"at", rfc3339(p.at)}});
        json moods = json::array();
        for (const auto& m : data.moods)
            moods.push_back({{"userId", m.user_id},
                             {"workspaceId", m.workspace_id},
                             {"date", m.date},
                             {"mood", m.mood},
                             {"note", m.note}});
        json tokens = json::array();
        for (const auto& [token, user] : data.tokens)
            tokens.push_back({{"token", token}, {"userId", user}});
        json codes = json::array();
        for (const auto& [code, issued] : data.codes)
            codes.push_back({{"code", code}, {"challenge", issued.challenge}, {"userId", issued.user_id}});
        return json{
            {"timers", timers},
            {"entries", entries},
            {"presence", presence},
            {"moods", moods},
            {"tokens", tokens},
            {"lastToken", data.last_token ? json(*data.last_token) : json(nullptr)},
            {"signInCodes", codes},
            {"release",
             {{"version", data.release.version}, {"corruptSignature", data.release.corrupt_signature}}}};
    });
    json clients = json::array();
    for (const auto& c : live_clients())
        clients.push_back({{"id", c.id},
                           {"userId", c.user_id},
                           {"workspaceId", c.workspace_id},
                           {"open", c.open},
                           {"received", c.received}});
    state["liveClients"] = clients;
    state["now"] = rfc3339(now());
    return state;
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    // Reuses Request's case-insensitive, first-match lookup by copying the headers into a
    // temporary request.
    Request request;
    request.headers = headers;
    return request.header(name);
}

nlohmann::json RecordedRequest::json_body() const {
    // Parses without exceptions: a body that is not JSON returns a discarded value rather than
    // throwing.
    return json::parse(body, nullptr, false);
}

}  // namespace devservice
