/*
 * Tests the browser sign-in from start to finish through the app's commands, against the dev
 * service run by `ServiceFixture`. `start` calls `auth_browser_start` and gets back the service's
 * sign-in URL. `Browser` fetches that page, takes its 302 `Location` and opens that callback
 * itself, ending at the app's loopback listener. The outcome arrives later as an `auth:browser`
 * event to the `main` window, sent from the sign-in task. So tests poll `browser_events` for it,
 * and for a missing event they wait a fixed time instead.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "auth/browser_sign_in.h"
#include "auth/service_fixture.h"
#include "core/http_curl.h"
#include "core/log.h"

namespace {

using namespace std::chrono_literals;
using Json = core::json::Ordered;
using testing_support::ServiceFixture;

// Stands in for the system browser: opens the sign-in page and follows its redirect to the listener.
struct Browser {
    // One client serves both the service page and the loopback callback, each call limited to 10
    // seconds.
    std::unique_ptr<core::http::Client> client = core::http::make_client({10s, std::nullopt});
    std::string callback_url;

    // The page the listener answered, or what went wrong.
    std::string sign_in(const std::string& url) {
        auto site = client->send({"GET", url, {}, std::nullopt});
        // Only a 302 counts, because the redirect is followed by hand: the `Location` is kept in
        // `callback_url` so a test can open the same callback again later.
        if (!site || site->status != 302)
            return "the site did not redirect";
        // With no `Location` header this opens an empty URL, and the failure text from `open` is
        // returned instead of a page.
        callback_url = site->header("Location").value_or("");
        return open(callback_url);
    }
    std::string open(const std::string& url) {
        auto page = client->send({"GET", url, {}, std::nullopt});
        // A failed send yields "no answer: " plus the error, a prefix a test checks to tell a
        // closed listener from a served page.
        return page ? page->body : "no answer: " + page.error();
    }
};

// Only events for the `main` window count; events sent anywhere else are ignored.
std::vector<Json> browser_events(ServiceFixture& s) {
    std::vector<Json> out;
    for (const auto& e : s.app().emitted()) {
        if (e.event == "auth:browser" && e.window == "main")
            out.push_back(e.payload);
    }
    return out;
}

// The report comes from the sign-in's task after the page went out.
std::vector<Json> wait_for_browser_events(ServiceFixture& s, std::size_t n = 1,
                                          std::chrono::milliseconds limit = 10s) {
    // Checks every 10 ms until `n` events have arrived or `limit` has passed, so the default 10 s
    // allows about 1000 checks. It returns whatever arrived, possibly fewer than `n`, which is why
    // callers assert the size.
    for (auto waited = 0ms; waited < limit && browser_events(s).size() < n; waited += 10ms)
        std::this_thread::sleep_for(10ms);
    return browser_events(s);
}

// Either outcome becomes one string, the URL or "error: " plus the message, so a refusal can be
// compared directly.
std::string start(ServiceFixture& s, Json args = Json::object()) {
    shell::Answer a = s.fx().call("auth_browser_start", std::move(args));
    return a.ok ? a.value.get<std::string>() : "error: " + a.error;
}

TEST(BrowserSignIn, CompletesThroughTheServicePageWithoutLoggingSecrets) {
    ServiceFixture s;
    core::log::Capture logs;
    // The account state is set beforehand so the test can see whether a completed sign-in resets
    // it.
    s.dirty_account_state();
    (void)s.app().headless_window("main")->hide();
    // The email has surrounding spaces; the URL must carry it trimmed, with the `@`
    // percent-encoded.
    const std::string url = start(s, {{"email", "  tomas.okafor@trellion.test "}});
    // `rfind(prefix, 0) == 0` checks that the URL starts with the service's `/desktop-auth` page.
    ASSERT_EQ(url.rfind(s.server().base_url() + "/desktop-auth?challenge=", 0), 0u) << url;
    EXPECT_NE(url.find("&email=tomas.okafor%40trellion.test"), std::string::npos);

    Browser browser;
    EXPECT_NE(browser.sign_in(url).find("<h1>You're signed in</h1>"), std::string::npos);
    auto events = wait_for_browser_events(s);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["user"]["email"], "tomas.okafor@trellion.test");
    const std::optional<std::string> token = s.token();
    ASSERT_TRUE(token);
    // The stored token must be the very one the service issued in the exchange.
    EXPECT_EQ(token, s.server().last_issued_token());
    EXPECT_TRUE(s.account_state_was_reset());
    EXPECT_TRUE(s.app().headless_window("main")->is_visible().value());
    EXPECT_TRUE(s.app().headless_window("main")->is_focused().value());

    // Once reported, the sign-in is over: the listener is gone.
    EXPECT_NE(browser.open(browser.callback_url).rfind("no answer", 0), std::string::npos);

    // Takes the 20 characters after `code=` in the callback URL, enough of the code to search the
    // log for.
    const std::string code = browser.callback_url.substr(browser.callback_url.find("code=") + 5, 20);
    // The verifier is read from the body of the first token-exchange request the service received.
    const auto exchange = s.server().requests("POST", "/api/desktop/token").at(0).json_body();
    // An empty log would let the secret checks below pass without testing anything.
    ASSERT_FALSE(logs.lines().empty());
    for (const auto& line : logs.lines()) {
        EXPECT_EQ(line.text.find(*token), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find(code), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find(exchange["verifier"].get<std::string>()), std::string::npos) << line.text;
    }
}

TEST(BrowserSignIn, ACancelledSignInNeitherExchangesNorReports) {
    ServiceFixture s;
    const std::string url = start(s);
    EXPECT_TRUE(s.fx().call("auth_browser_cancel").ok);
    Browser browser;
    EXPECT_NE(browser.sign_in(url).find("<h1>That sign-in was cancelled</h1>"), std::string::npos);
    EXPECT_TRUE(s.server().requests("POST", "/api/desktop/token").empty());
    // No event can be waited for, so the test gives any late report 100 ms to appear before
    // checking that none did.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(browser_events(s).empty());
    EXPECT_EQ(s.token(), std::nullopt);
}

// Starting again cancels the first sign-in. Its URL then leads to the cancelled page, and only the
// second produces an event.
TEST(BrowserSignIn, ASecondStartSupersedesTheFirst) {
    ServiceFixture s;
    const std::string first = start(s);
    const std::string second = start(s);
    Browser browser;
    EXPECT_NE(browser.sign_in(first).find("cancelled"), std::string::npos);
    EXPECT_NE(browser.sign_in(second).find("You're signed in"), std::string::npos);
    auto events = wait_for_browser_events(s);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].contains("user"));
}

TEST(BrowserSignIn, CancelDuringTheExchangeRevokesTheToken) {
    ServiceFixture s;
    // The exchange is delayed once by 300 ms so the cancel below lands while the exchange is in
    // flight.
    s.server().add_fault({.method = "POST", .path = "/api/desktop/token", .delay = 300ms, .times = 1});
    const std::string url = start(s);
    Browser browser;
    // `sign_in` blocks until the listener answers, which is after the exchange, so it runs on
    // another thread while this one cancels.
    auto page = std::async(std::launch::async, [&] { return browser.sign_in(url); });
    // Waiting for the exchange request ensures the cancel comes after the code was sent, not
    // before.
    ASSERT_TRUE(s.server().wait_for_request("POST", "/api/desktop/token", 5s));
    EXPECT_TRUE(s.fx().call("auth_browser_cancel").ok);
    EXPECT_NE(page.get().find("That sign-in was cancelled"), std::string::npos);

    const auto issued = s.server().last_issued_token();
    ASSERT_TRUE(issued);
    // The exchange finished and issued a token, but the cancel must make the service reject it.
    EXPECT_FALSE(s.server().token_valid(*issued)) << "revoked at once";
    EXPECT_EQ(s.token(), std::nullopt);
    EXPECT_TRUE(browser_events(s).empty());
}

TEST(BrowserSignIn, FailuresReachThePageAndTheEvent) {
    ServiceFixture s;
    // The token exchange fails with 400 and a JSON message containing angle brackets.
    s.server().add_fault({.method = "POST",
                          .path = "/api/desktop/token",
                          .status = 400u,
                          .body = R"({"message":"That code <was> used."})"});
    Browser browser;
    // The page shows the service's message HTML-escaped, while the event below carries it
    // unescaped.
    EXPECT_NE(browser.sign_in(start(s)).find("<p>That code &lt;was&gt; used.</p>"), std::string::npos);
    auto events = wait_for_browser_events(s);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].dump(), R"({"error":"That code <was> used."})");

    // Nobody comes back: the time limit reports itself. The task may not be waiting yet when the
    // clock first moves.
    start(s);
    // Each round moves the fake clock 301 s, past the 300 s limit, then waits up to 200 ms for the
    // second event. There are at most 20 rounds, so a task that was not yet waiting still gets
    // later chances.
    for (int i = 0; i < 20 && browser_events(s).size() < 2; ++i) {
        s.fx().clock().advance(301s);
        wait_for_browser_events(s, 2, 200ms);
    }
    events = browser_events(s);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].dump(), R"({"error":"The browser sign-in timed out. Try again."})");
}

TEST(BrowserSignIn, APoisonedFlowLockRefusesToStart) {
    ServiceFixture s;
    // With the pending-state lock poisoned, starting must fail with the lock's error instead of
    // proceeding.
    s.app().state<auth::AuthFlow>().pending_state.poison();
    EXPECT_EQ(start(s), "error: poisoned lock: another task failed inside");
}

}  // namespace
