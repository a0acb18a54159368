#pragma once

// A small client for the dev service's tests: one HTTP request per call, and a WebSocket client for
// the live channel. Every wait is bounded so that a broken server fails a test instead of hanging it.
// The Beast code lives in test_client.cpp, so it is compiled once, not in every test file.

#include <boost/system/error_code.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace devservice::testing {

using namespace std::chrono_literals;

struct HttpResult {
    boost::system::error_code error;  // set when the exchange did not finish
    std::optional<unsigned> status;   // known once the head arrived
    std::map<std::string, std::string> headers;
    std::string body;

    nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
    std::string header(const std::string& name) const {
        const auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
    bool timed_out() const;
};

struct HttpCall {
    std::string method = "GET";
    std::string target;
    std::string body;
    std::optional<std::string> token;
    std::chrono::milliseconds timeout = 5s;
    std::map<std::string, std::string> headers;  // added to (or replacing) the client's own
};

HttpResult http_call(std::uint16_t port, const HttpCall& call);

inline HttpResult http_get(std::uint16_t port, std::string target, std::optional<std::string> token = {}) {
    return http_call(port, {"GET", std::move(target), {}, std::move(token)});
}

inline HttpResult http_post(std::uint16_t port, std::string target, const nlohmann::json& body,
                            std::optional<std::string> token = {}) {
    return http_call(port, {"POST", std::move(target), body.dump(), std::move(token)});
}

class LiveClient {
public:
    explicit LiveClient(std::uint16_t port);
    ~LiveClient();

    // Answers the HTTP status of a refused upgrade, or 101.
    unsigned connect(const std::string& target);
    std::optional<nlohmann::json> read(std::chrono::milliseconds timeout = 5s);
    // Reads until a message of `type` arrives, skipping the service's own pings.
    std::optional<nlohmann::json> read_type(const std::string& type);
    void send(const nlohmann::json& message);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace devservice::testing
