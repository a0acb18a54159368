// Forced faults and the request recording, through the typed API and over HTTP.

#include "service_fixture.h"

namespace devservice::testing {
namespace {

using json = nlohmann::json;
// The concrete route in workspace w1. The fault rules below match it either by this exact path or
// by a pattern.
constexpr const char* kCurrent = "/api/workspaces/w1/time/timer/current";

class FaultTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // The token is issued after the base SetUp has started the server, and the same token is
        // used for every request in the test.
        token = signed_in_token();
    }
    // The timeout goes to the client, so the stall tests give up after 200ms instead of the
    // default 5s.
    HttpResult current(std::chrono::milliseconds timeout = 5s) {
        return http_call(port(), {"GET", kCurrent, {}, token, timeout});
    }
    std::string token;
};

TEST_F(FaultTest, AForcedStatusAppliesToTheNextRequestsOnly) {
    // times limits the rule to two matching requests. Both get 503 with the INJECTED error, and
    // the third gets the real answer.
    server.add_fault(
        {.method = "GET", .path = "/api/workspaces/*/time/timer/current", .status = 503u, .times = 2});
    for (int i = 0; i < 2; ++i) {
        const auto forced = current();
        EXPECT_EQ(forced.status, 503u);
        EXPECT_EQ(forced.json()["error"], "INJECTED");
    }
    EXPECT_EQ(current().status, 200u);
}

TEST_F(FaultTest, AForcedBodyReplacesTheAnswerAndTheNewestRuleWins) {
    // Both rules match kCurrent, and the newer body rule decides that answer, with status 200
    // since it sets none. The older 500 rule still covers other routes under /api.
    server.add_fault({.path = "/api/**", .status = 500u});
    server.add_fault({.path = kCurrent, .body = R"({"data":{"id":7}})"});
    const auto forced = current();
    EXPECT_EQ(forced.status, 200u);
    EXPECT_EQ(forced.body, R"({"data":{"id":7}})");
    EXPECT_EQ(http_get(port(), "/api/workspaces", token).status, 500u);
}

TEST_F(FaultTest, ADelayHoldsTheAnswerBack) {
    // The delay postpones the answer without changing it: the status is still 200 and the elapsed
    // time is at least 300ms.
    server.add_fault({.path = kCurrent, .delay = 300ms});
    const auto start = std::chrono::steady_clock::now();
    const auto delayed = current();
    EXPECT_EQ(delayed.status, 200u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
}

// Each rule here has times 1. A reset gives a connection error and no status. A stall before the
// head times out with no status, while a stall after the head times out with status 200. The last
// request shows all three rules used up.
TEST_F(FaultTest, ResetsAndStallsLeaveTheClientWithoutAnAnswer) {
    server.add_fault({.path = kCurrent, .reset = true, .times = 1});
    const auto reset = current();
    EXPECT_EQ(reset.error, boost::system::errc::connection_reset) << reset.error.message();
    EXPECT_FALSE(reset.status.has_value());

    server.add_fault({.path = kCurrent, .stall = Stall::BeforeHead, .times = 1});
    const auto silent = current(200ms);
    EXPECT_TRUE(silent.timed_out());
    EXPECT_FALSE(silent.status.has_value());

    server.add_fault({.path = kCurrent, .stall = Stall::AfterHead, .times = 1});
    const auto headless = current(200ms);
    EXPECT_TRUE(headless.timed_out());
    EXPECT_EQ(headless.status, 200u) << "the head arrives, the body never does";

    EXPECT_EQ(current().status, 200u);
}

TEST_F(FaultTest, RequestsAreRecordedWithTheirHeadersAndBodies) {
    http_post(port(), "/api/workspaces/w1/time/desktop/alive", json::object(), token);
    const auto recorded = server.wait_for_request("POST", "/api/workspaces/*/time/desktop/alive", 1s);
    ASSERT_TRUE(recorded.has_value());
    // The recorded request is looked up with a lower-case header name, and the body is the "{}"
    // that json::object() serializes to.
    EXPECT_EQ(recorded->header("authorization"), "Bearer " + token);
    EXPECT_EQ(recorded->body, "{}");
    EXPECT_EQ(server.presence_reports().back().kind, "alive");
}

TEST_F(FaultTest, TheControlInterfaceWorksOverHttp) {
    // Adding a rule over HTTP answers 201, and the rule then applies once: 401 first, then 200.
    const auto added = http_post(port(), "/__control/faults",
                                 {{"method", "GET"}, {"path", kCurrent}, {"status", 401}, {"times", 1}});
    ASSERT_EQ(added.status, 201u) << added.body;
    EXPECT_EQ(current().status, 401u);
    EXPECT_EQ(current().status, 200u);

    const auto listed =
        http_get(port(), std::string("/__control/requests?method=GET&path=") + kCurrent).json();
    // Only the two current() calls are listed, and here the header key keeps its capital letter.
    ASSERT_EQ(listed["data"].size(), 2u) << "control calls are not recorded";
    EXPECT_EQ(listed["data"][0]["headers"]["Authorization"], "Bearer " + token);

    // A token minted for another user through the control interface reads that user's session.
    const auto minted = http_post(port(), "/__control/tokens", {{"userId", "u_tomas"}}).json();
    EXPECT_EQ(http_get(port(), "/api/auth/get-session", minted["data"]["token"].get<std::string>())
                  .json()["user"]["id"],
              "u_tomas");
    // A rule path that does not start with '/' is refused with 400.
    EXPECT_EQ(http_post(port(), "/__control/faults", {{"path", "no-slash"}}).status, 400u);
}

}  // namespace
}  // namespace devservice::testing
