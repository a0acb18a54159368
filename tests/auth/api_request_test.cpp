/*
 * Tests the api_request command, which sends a method and a path under /api to the service with
 * the stored token as a Bearer header and answers the status and the body as text. Refused paths
 * or methods send nothing, an error status is still an ok answer, and only an unreachable service
 * fails the call. The last tests drive send_api_request directly with a short-timeout client and
 * check that many slow requests do not block other commands.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "auth/service_fixture.h"
#include "auth/service_requests.h"
#include "core/http_curl.h"

namespace {

using namespace std::chrono_literals;
using Json = core::json::Ordered;
using testing_support::ServiceFixture;

// Builds the command's args; body is set only when given, so passing Json(nullptr) sends an
// explicit null body while leaving it out omits the key.
Json request(std::string method, std::string path, std::optional<Json> body = std::nullopt) {
    Json args{{"method", std::move(method)}, {"path", std::move(path)}};
    if (body)
        args["body"] = *body;
    return args;
}

// A proxy set in the environment must not stand between these tests and the loopback service.
class NoProxyForLoopback : public ::testing::Environment {
public:
    // Overwrites any no_proxy already set, for the whole process, before the first test runs.
    void SetUp() override { setenv("no_proxy", "127.0.0.1", 1); }
};
// Registered during static start-up; gtest takes ownership of the environment object.
const auto* const kNoProxy = ::testing::AddGlobalTestEnvironment(new NoProxyForLoopback);

// The path /workspaces reaches the service as /api/workspaces with Bearer, Accept and User-Agent
// headers, and a request with no body carries no Content-Type.
TEST(ApiRequest, CarriesTheTokenAndTheAnswerAsItCame) {
    ServiceFixture s;
    const std::string token = s.server().issue_token().token;
    s.store().put("Brannovale/auth_token", token);

    shell::Answer a = s.fx().call("api_request", request("get", "/workspaces"));
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.value["status"], 200);
    EXPECT_NE(a.value["body"].get<std::string>().find("Northwind Studio"), std::string::npos);
    auto seen = s.server().requests("GET", "/api/workspaces");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer " + token);
    EXPECT_EQ(seen[0].header("Accept"), "application/json");
    EXPECT_EQ(seen[0].header("User-Agent"), "Trellion-Desktop/0.9.7");
    EXPECT_EQ(seen[0].header("Content-Type"), std::nullopt);

    // A query passes unchanged; an error status is an answer, not a failure.
    a = s.fx().call("api_request",
                    request("GET", "/workspaces/nope/time/summary?from=2026-01-01&to=2026-01-02"));
    ASSERT_TRUE(a.ok) << a.error;
    // rfind with position 0 checks that the dump starts with status 404 and a body that is JSON
    // text.
    EXPECT_EQ(a.value.dump().rfind("{\"status\":404,\"body\":\"{", 0), 0u) << a.value.dump();
    EXPECT_EQ(s.server().requests().back().target,
              "/api/workspaces/nope/time/summary?from=2026-01-01&to=2026-01-02");
}

// The method is upper-cased, so Post becomes POST and foo is sent as FOO. An object body goes out
// as compact JSON in its own member order with a JSON Content-Type; a null body sends nothing and
// no Content-Type.
TEST(ApiRequest, BodiesAndMethods) {
    ServiceFixture s;
    s.store().put("Brannovale/auth_token", s.server().issue_token().token);
    struct Case {
        Json args;
        std::string method;
        std::optional<std::string> body, content_type;
    } cases[] = {
        {request("Post", "/workspaces/w1/time/desktop/alive", Json::object()), "POST", "{}",
         "application/json"},
        {request("put", "/workspaces/w1/time/mood", Json{{"mood", "good"}, {"date", "2026-12-13"}}), "PUT",
         R"({"mood":"good","date":"2026-12-13"})", "application/json"},
        {request("GET", "/workspaces", Json(nullptr)), "GET", "", std::nullopt},
        {request("foo", "/workspaces"), "FOO", "", std::nullopt},
    };
    for (const Case& c : cases) {
        // Cleared each time so the single recorded request belongs to this case.
        s.server().clear_requests();
        shell::Answer a = s.fx().call("api_request", c.args);
        ASSERT_TRUE(a.ok) << a.error;
        ASSERT_EQ(s.server().requests().size(), 1u) << c.args.dump();
        const auto seen = s.server().requests()[0];
        EXPECT_EQ(seen.method, c.method);
        EXPECT_EQ(seen.body, c.body.value_or("")) << c.args.dump();
        EXPECT_EQ(seen.header("Content-Type"), c.content_type) << c.args.dump();
    }
}

// A path without a leading slash, one starting with //, or one with an encoded dot segment is
// refused, as are an empty method and TRACE; where both method and path are odd, the path error is
// given. A missing method fails as an argument error naming it.
TEST(ApiRequest, RefusalsSendNothing) {
    ServiceFixture s;
    struct Case {
        Json args;
        std::string error;
    } cases[] = {
        {request("GET", "workspaces"), "Not a Trellion API path."},
        {request("GET ", "//evil.example"), "Not a Trellion API path."},
        {request("GET", "/a/%2E%2E/b"), "Not a Trellion API path."},
        {request("", "/workspaces"), "Unknown method."},
        {request("TRACE", "/workspaces"), "Unknown method."},
        {Json{{"path", "/workspaces"}}, ""},  // the argument error names `method`
    };
    for (const Case& c : cases) {
        shell::Answer a = s.fx().call("api_request", c.args);
        ASSERT_FALSE(a.ok) << c.args.dump();
        if (c.error.empty())
            EXPECT_NE(a.error.find("method"), std::string::npos) << a.error;
        else
            EXPECT_EQ(a.error, c.error) << c.args.dump();
    }
    // None of the refused cases reached the service.
    EXPECT_TRUE(s.server().requests().empty());
}

// The first pass calls fail_reads with nullopt, so nothing fails and no token is stored; the
// second makes reads fail. Either way the request goes out without Authorization and the service's
// 401 comes back as an ok answer.
TEST(ApiRequest, WithoutAReadableTokenNoAuthorization) {
    ServiceFixture s;
    for (bool unreadable : {false, true}) {
        s.store().fail_reads(unreadable ? std::optional<std::string>("locked") : std::nullopt);
        s.server().clear_requests();
        shell::Answer a = s.fx().call("api_request", request("GET", "/workspaces"));
        ASSERT_TRUE(a.ok) << a.error;
        EXPECT_EQ(a.value["status"], 401);
        EXPECT_EQ(s.server().requests().at(0).header("Authorization"), std::nullopt);
    }
}

// A 204 with no body answers an empty body string.
TEST(ApiRequest, EmptyAnswersBrokenBodiesAndNoService) {
    ServiceFixture s;
    s.server().add_fault(
        {.method = "GET", .path = "/api/workspaces", .status = 204u, .body = "", .times = 1});
    shell::Answer a = s.fx().call("api_request", request("GET", "/workspaces"));
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.value.dump(), R"({"status":204,"body":""})");

    // The head, then nothing: the status stands with an empty body once the time-out ends.
    s.server().add_fault({.method = "GET",
                          .path = "/api/workspaces",
                          .status = 200u,
                          .body = "{\"data\":[]}",
                          .stall = devservice::Stall::AfterHead,
                          .times = 1});
    // The client gets 300 ms so the stall after the head ends quickly; no token and no body are
    // sent.
    auto client = core::http::make_client({300ms, "test"});
    auto r = auth::send_api_request(*client, s.server().api_base(), std::nullopt, "GET", "/workspaces",
                                    std::nullopt);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "");

    // A reset connection is the one case that fails the command, with this fixed text.
    s.server().add_fault({.path = "/api/workspaces", .reset = true, .times = 1});
    a = s.fx().call("api_request", request("GET", "/workspaces"));
    ASSERT_FALSE(a.ok);
    EXPECT_EQ(a.error, "Could not reach Trellion. Check your connection.");
}

// Forty requests are each held 4 s by the service, yet a session check sent meanwhile must answer
// first.
TEST(ApiRequest, SlowRequestsDoNotHoldOtherCommandsBack) {
    ServiceFixture s;
    const auto issued = s.server().issue_token();
    s.store().put("Brannovale/auth_token", issued.token);
    // More held requests than the command pool has workers.
    s.server().add_fault({.method = "GET", .path = "/api/workspaces", .delay = 4s});
    std::vector<std::future<shell::Answer>> held;
    for (int i = 0; i < 40; ++i)
        held.push_back(s.app().invoke("main", "api_request", request("GET", "/workspaces")));
    // Polls every 10 ms, for up to 5 s, until all forty have reached the service.
    for (int i = 0; i < 500 && s.server().requests("GET", "/api/workspaces").size() < 40; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(s.server().requests("GET", "/api/workspaces").size(), 40u) << "every request is on its way";

    // The session check is sent while all forty are still held.
    shell::Answer session = s.fx().call("auth_session");
    ASSERT_TRUE(session.ok) << session.error;
    EXPECT_EQ(session.value["id"], "u_mara");
    // Counts held requests already answered; zero shows the session check came back while every
    // one was still pending.
    std::size_t answered_before = 0;
    for (auto& f : held)
        answered_before += f.wait_for(0s) == std::future_status::ready;
    EXPECT_EQ(answered_before, 0u) << "the session check answered before the held requests";
    // Each held request then finishes within 20 s with a 200.
    for (auto& f : held) {
        ASSERT_EQ(f.wait_for(20s), std::future_status::ready);
        EXPECT_EQ(f.get().value["status"], 200);
    }
}

}  // namespace
