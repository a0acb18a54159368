/*
 * Implements the test client declared alongside it. http_call builds one request and runs it on
 * its own io_context as a chain of connect, write, header read and body read, each handler
 * starting the next step or recording the error and ending the chain. LiveClient only forwards to
 * Impl, which keeps one io_context and one WebSocket stream for the client's lifetime and drives
 * each operation by running that context until the work finishes or a time limit passes. Failures
 * come back as error codes, missing statuses or empty optionals, not exceptions.
 */
#include "test_client.h"

#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <boost/beast/websocket.hpp>

namespace devservice::testing {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

// This is the code a beast::tcp_stream reports once the deadline from expires_after passes with an
// operation still pending.
bool HttpResult::timed_out() const { return error == beast::error::timeout; }

// The handlers capture the locals by reference; that holds because ioc.run() returns only when no
// handler is left, so the chain has ended before the function returns.
HttpResult http_call(std::uint16_t port, const HttpCall& call) {
    net::io_context ioc;
    beast::tcp_stream stream(ioc);
    HttpResult result;
    // The 11 is HTTP/1.1.
    http::request<http::string_body> request{http::string_to_verb(call.method), call.target, 11};
    request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    if (call.token)
        request.set(http::field::authorization, "Bearer " + *call.token);
    if (!call.body.empty()) {
        request.set(http::field::content_type, "application/json");
        request.body() = call.body;
    }
    // The extra headers are set after the client's own, so a header with the same name replaces
    // the default one.
    for (const auto& [name, value] : call.headers)
        request.set(name, value);
    // Sets Content-Length from the body, or drops the body fields for an empty body.
    request.prepare_payload();
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;

    const auto fail = [&](beast::error_code ec) { result.error = ec; };
    // One deadline covers the whole exchange, not each step. A server that sends the head and then
    // stalls still ends the call at call.timeout, leaving a status set and error equal to timeout.
    stream.expires_after(call.timeout);
    stream.async_connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port), [&](beast::error_code ec) {
        if (ec)
            return fail(ec);
        http::async_write(stream, request, [&](beast::error_code ec, std::size_t) {
            if (ec)
                return fail(ec);
            // The head is read on its own, so status and headers are kept even when the body never
            // arrives.
            http::async_read_header(stream, buffer, parser, [&](beast::error_code ec, std::size_t) {
                if (ec)
                    return fail(ec);
                result.status = parser.get().result_int();
                for (const auto& field : parser.get())
                    result.headers[std::string(field.name_string())] = field.value();
                http::async_read(stream, buffer, parser, [&](beast::error_code ec, std::size_t) {
                    if (ec)
                        return fail(ec);
                    result.body = parser.get().body();
                });
            });
        });
    });
    ioc.run();
    return result;
}

struct LiveClient::Impl {
    // m_ws is built on m_ioc, which works only because m_ioc is declared before m_ws and so is
    // constructed first.
    explicit Impl(std::uint16_t port) : m_port(port), m_ws(m_ioc) {}

    // Answers the HTTP status of a refused upgrade, or 101.
    unsigned connect(const std::string& target) {
        websocket::response_type response;
        beast::error_code result;
        // The 5s deadline bounds the connect and the handshake together; it is cleared afterwards
        // because later reads are bounded by run_for instead.
        beast::get_lowest_layer(m_ws).expires_after(5s);
        beast::get_lowest_layer(m_ws).async_connect(
            tcp::endpoint(net::ip::make_address("127.0.0.1"), m_port), [&](beast::error_code ec) {
                if (ec) {
                    result = ec;
                    return;
                }
                m_ws.async_handshake(response, "127.0.0.1:" + std::to_string(m_port), target,
                                     [&](beast::error_code ec) { result = ec; });
            });
        run();
        beast::get_lowest_layer(m_ws).expires_never();
        // The handshake fills response even when the service refuses the upgrade, so a refusal
        // comes back as its HTTP status, for example 401.
        return response.result_int();
    }

    std::optional<nlohmann::json> read(std::chrono::milliseconds timeout = 5s) {
        std::optional<nlohmann::json> message;
        beast::flat_buffer buffer;
        // A message that is not JSON parses to a discarded value rather than throwing. A failed or
        // closed read leaves message empty.
        m_ws.async_read(buffer, [&](beast::error_code ec, std::size_t) {
            if (!ec)
                message = nlohmann::json::parse(beast::buffers_to_string(buffer.data()), nullptr, false);
        });
        // When time runs out the read is still pending and its handler still refers to buffer and
        // message. Cancelling the socket and running again lets the handler finish before those
        // locals go out of scope.
        if (!run(timeout)) {
            beast::get_lowest_layer(m_ws).cancel();
            run();
        }
        return message;
    }

    // Reads until a message of `type` arrives, skipping the service's own pings.
    std::optional<nlohmann::json> read_type(const std::string& type) {
        // At most 10 messages are read. A failed read returns empty at once, and 10 messages of
        // other types also give empty.
        for (int i = 0; i < 10; ++i) {
            auto message = read();
            if (!message || message->value("type", "") == type)
                return message;
        }
        return std::nullopt;
    }

    void send(const nlohmann::json& message) {
        const std::string text = message.dump();
        // The write's result is ignored; a failed send shows up only in later reads.
        m_ws.async_write(net::buffer(text), [](beast::error_code, std::size_t) {});
        run();
    }

    bool run(std::chrono::milliseconds timeout = 5s) {
        // restart is needed because the context is stopped after each earlier run. stopped() is
        // true only when all the work finished inside the timeout.
        m_ioc.restart();
        m_ioc.run_for(timeout);
        return m_ioc.stopped();
    }

    std::uint16_t m_port;
    net::io_context m_ioc;
    websocket::stream<beast::tcp_stream> m_ws;
};


// Each public method forwards to Impl, which keeps the Beast types out of the header.
LiveClient::LiveClient(std::uint16_t port) : m_impl(std::make_unique<Impl>(port)) {}
LiveClient::~LiveClient() = default;
unsigned LiveClient::connect(const std::string& target) { return m_impl->connect(target); }
std::optional<nlohmann::json> LiveClient::read(std::chrono::milliseconds timeout) { return m_impl->read(timeout); }
std::optional<nlohmann::json> LiveClient::read_type(const std::string& type) { return m_impl->read_type(type); }
void LiveClient::send(const nlohmann::json& message) { m_impl->send(message); }

}  // namespace devservice::testing
