#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/http.h"
#include "core/json.h"
#include "core/result.h"
#include "shell/app.h"

namespace auth {

inline constexpr const char* kNotApiPath = "Not a Trellion API path.";
inline constexpr const char* kUnknownMethod = "Unknown method.";
inline constexpr const char* kUnreachable = "Could not reach Trellion. Check your connection.";

// The answer of `api_request`: the service's status and its body as text.
struct ApiResponse {
    std::uint16_t status = 0;
    std::string body;
};

// {"status", "body"} in that order.
core::json::Ordered api_response_to_json(const ApiResponse& response);

// The user agent and 20-second total time-out of every request of the account code.
core::http::ClientOptions api_client_options();
std::unique_ptr<core::http::Client> build_api_client();

// The member `message` of an error answer when it is a text, else `fallback`.
std::string error_message_from_body(const core::json::Json& body, std::string_view fallback);

// Paths from the web interface: one leading "/", nothing that could leave the API base or the path.
bool is_api_path(std::string_view path);
// The method upper-cased; none for an empty text, a non-token character or a method not served.
std::optional<std::string> parse_method(std::string_view method);

// The body as text, decoded with the charset the answer names (UTF-8 when none); bad bytes become U+FFFD.
std::string decode_body(const core::http::Response& response);

// The checked request: path, then method, then one request with `client`.
core::Result<ApiResponse> send_api_request(core::http::Client& client, std::string_view api_base,
                                           const std::optional<std::string>& token, std::string_view method,
                                           std::string_view path,
                                           const std::optional<core::json::Ordered>& body);

// The command's body: the app's endpoints, the stored token, a fresh client.
core::Result<ApiResponse> api_request(shell::App& app, std::string_view method, std::string_view path,
                                      const std::optional<core::json::Ordered>& body);

}  // namespace auth
