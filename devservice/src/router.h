#pragma once

// Requests as the endpoints see them, answers, and the route table.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace devservice {

struct ApiError;

struct Request {
    std::string method;
    std::string target;
    std::string path;
    std::map<std::string, std::string, std::less<>> query;  // percent-decoded
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    std::optional<std::string> header(std::string_view name) const;
    std::optional<std::string> bearer() const;
    std::optional<std::string> query_value(std::string_view key) const;
};

// The body as a JSON object; an empty body counts as {} (bodiless POSTs mean the same as "{}").
// None when the body is not a JSON object.
std::optional<nlohmann::json> body_object(const Request& request);

struct Response {
    unsigned status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
};

Response json_response(unsigned status, const nlohmann::json& body);
Response data_response(const nlohmann::json& data, unsigned status = 200);  // {"data": ...}
Response error_response(const ApiError& error);
Response error_response(unsigned status, std::string message, std::string code);

std::string percent_decode(std::string_view text, bool plus_is_space);
std::string percent_encode(std::string_view text);
std::map<std::string, std::string, std::less<>> parse_query(std::string_view query);

// "*" matches one segment; a final "**" matches the rest, including nothing.
bool path_matches(std::string_view pattern, std::string_view path);

class Router {
public:
    using Params = std::vector<std::string>;  // the decoded segments captured by "{}"
    using Handler = std::function<Response(const Request&, const Params&)>;

    void add(std::string method, std::string pattern, Handler handler);
    Response dispatch(const Request& request) const;

private:
    struct Route {
        std::string method;
        std::vector<std::string> segments;
        Handler handler;
    };
    std::vector<Route> m_routes;
};

}  // namespace devservice
