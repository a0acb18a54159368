/*
 * Table tests for the helpers behind the app's API request command. The path check refuses empty,
 * relative and protocol-relative paths, backslashes, whitespace and control characters, fragments,
 * and `..` segments, including percent-encoded ones in any case. The method parser upper-cases
 * tokens and refuses some methods. Error messages are taken only from a text `message` field, and
 * response bodies are decoded using the `Content-Type` charset.
 */
#include "auth/service_requests.h"

#include <gtest/gtest.h>

namespace {

// A doubled slash inside the path and an encoded `%2F` pass; only a leading `//` is refused.
TEST(ApiPath, RefusalsAndPasses) {
    struct Case {
        const char* path;
        bool ok;
    } cases[] = {
        {"/workspaces", true},
        {"/", true},
        {"/workspaces/w1/time/summary?from=2026-01-01&to=2026-01-07", true},
        {"/workspaces//projects", true},
        {"/a.b/c%2Fd", true},
        {"", false},
        {"workspaces", false},
        {"//evil.example/api", false},
        {"/workspaces/../auth", false},
        {"/workspaces\\x", false},
        {"/workspaces?next=http://evil.example", false},
        {"/workspaces/%2e%2e/auth", false},
        {"/workspaces/%2E./auth", false},
        {"/workspaces/w1 HTTP/1.1", false},
        {"/workspaces\r\nX-Injected: 1", false},
        {"/workspaces\t", false},
        {"/workspaces\x7f", false},
        {"/workspaces#fragment", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(auth::is_api_path(c.path), c.ok) << c.path;
}

// Any token is upper-cased and sent, even an unknown one like `FOO`. Empty, whitespace, non-ASCII,
// `TRACE` and `CONNECT` give no method.
TEST(ApiMethod, UpperCasedTokensOnly) {
    struct Case {
        const char* method;
        std::optional<std::string> sent;
    } cases[] = {
        {"get", "GET"},
        {"Post", "POST"},
        {"delete", "DELETE"},
        {"foo", "FOO"},
        {"M-SEARCH", "M-SEARCH"},
        {"", std::nullopt},
        {"GET ", std::nullopt},
        {"G\xC3\x89T", std::nullopt},  // a non-ASCII letter
        {"trace", std::nullopt},
        {"CONNECT", std::nullopt},
        {"GET\r\n", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(auth::parse_method(c.method), c.sent) << c.method;
}

// The JSON holds the status and the body as an unparsed string.
TEST(ApiResponse, StatusThenBody) {
    EXPECT_EQ(auth::api_response_to_json({404, "{\"message\":\"x\"}"}).dump(),
              R"({"status":404,"body":"{\"message\":\"x\"}"})");
}

// Any value other than an object with a string `message` yields the fallback, including a number,
// another key, an array and null.
TEST(ErrorMessage, OnlyATextMessageCounts) {
    using core::json::Json;
    EXPECT_EQ(auth::error_message_from_body(Json{{"message", "Nope."}}, "fallback"), "Nope.");
    EXPECT_EQ(auth::error_message_from_body(Json{{"message", 4}}, "fallback"), "fallback");
    EXPECT_EQ(auth::error_message_from_body(Json{{"error", "X"}}, "fallback"), "fallback");
    EXPECT_EQ(auth::error_message_from_body(Json::array({"message"}), "fallback"), "fallback");
    EXPECT_EQ(auth::error_message_from_body(Json(nullptr), "fallback"), "fallback");
}

// Without a content type the bytes stay as sent. A declared charset is converted to UTF-8, invalid
// bytes become replacement characters, and an unknown charset leaves readable text unchanged.
TEST(DecodeBody, CharsetFromContentTypeElseUtf8) {
    const auto decoded = [](std::optional<std::string> type, std::string body) {
        core::http::Response r;
        r.status = 200;
        if (type)
            r.headers.emplace_back("content-type", *type);
        r.body = std::move(body);
        return auth::decode_body(r);
    };
    EXPECT_EQ(decoded(std::nullopt, "caf\xC3\xA9"), "caf\xC3\xA9");
    EXPECT_EQ(decoded("application/json",
                      "a\xFF"
                      "b"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(decoded("text/plain; charset=\"ISO-8859-1\"", "caf\xE9"), "caf\xC3\xA9");
    EXPECT_EQ(decoded("text/plain;charset=utf-8", "\xE2\x82"), "\xEF\xBF\xBD");
    EXPECT_EQ(decoded("text/plain; charset=no-such-charset", "ok"), "ok");
}

}  // namespace
