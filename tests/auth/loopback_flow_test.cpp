/*
 * Runs `browser_sign_in_flow` on its own thread against a real loopback listener, bound in `SetUp`
 * before each test. Tests may connect before `start`, leaving connections waiting in the listener,
 * and then launch the flow. The flow's time runs on a `FakeClock` that tests advance once
 * `wait_for_parked` shows the flow blocked on it. Its steps are stubs: `pending` decides whether
 * an exchange may begin, and each exchanged code is recorded. `RawClient` writes exact request
 * bytes, and `result` collects the outcome within 10 real seconds.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>

#include "auth/browser_sign_in.h"
#include "auth/raw_client.h"
#include "core/clock.h"

namespace {

using namespace std::chrono_literals;
using testing_support::RawClient;

// 64 characters, the same length `random_secret` produces.
const std::string kState = std::string(64, 'a');
// Builds only the request line plus two headers, ending with the blank line that ends the request.
std::string callback(std::string_view state, std::string_view code = "code-1") {
    return "GET /callback?code=" + std::string(code) + "&state=" + std::string(state) +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: test\r\n\r\n";
}

// The sign-in flow on its own thread against a real loopback listener, with a fake clock and a
// recorded exchange.
class FlowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        auto bound = auth::LoopbackListener::bind();
        ASSERT_TRUE(bound) << bound.error();
        m_listener = std::move(*bound);
    }

    void start() {
        auth::SignInSteps steps;
        // Reads `pending` at the moment the flow is ready to exchange; false stands for a
        // cancelled sign-in.
        steps.begin_exchange = [this] { return pending.load(); };
        steps.exchange = [this](const std::string& code) -> auth::SignInResult {
            exchanged_codes.push_back(code);
            // Moving the fake clock inside the exchange makes it look as long as `exchange_takes`,
            // to test it against the flow's limit.
            if (exchange_takes.count() > 0)
                clock.advance(exchange_takes);
            return core::json::Ordered{{"id", "u_mara"}};
        };
        // The steps are copied into the task. The task captures `this`, but the future from
        // `std::async` blocks in its destructor, and `m_result` is destroyed before the other
        // members.
        m_result = std::async(std::launch::async, [this, steps] {
            return auth::browser_sign_in_flow(clock, *m_listener, kState, steps);
        });
    }

    auth::SignInResult result() {
        // A flow still running after 10 real seconds becomes a failed result instead of a test
        // that hangs.
        if (m_result.wait_for(10s) != std::future_status::ready)
            return core::fail("test: the flow did not end");
        return m_result.get();
    }
    // Checks without waiting, so a test can assert the flow has not ended yet.
    bool ended() { return m_result.wait_for(0s) == std::future_status::ready; }
    std::uint16_t port() const { return m_listener->port(); }
    auth::LoopbackListener& listener() { return *m_listener; }

    core::FakeClock clock;
    std::atomic<bool> pending{true};
    std::vector<std::string> exchanged_codes;  // read after the flow ended
    core::Duration exchange_takes{0};

private:
    std::unique_ptr<auth::LoopbackListener> m_listener;
    std::future<auth::SignInResult> m_result;
};

TEST_F(FlowFixture, NonCallbacksGet404AndWrongStateThePageThenTheRightOneCompletes) {
    start();
    // The exact 404 reply, with no body, that every non-callback request gets.
    const std::string not_found = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    // These are, in order: another path, a callback with no query, with no state, with a
    // 201-character state, and with a percent escape in the code; each gets the 404.
    for (const std::string& request :
         {std::string("GET /favicon.ico HTTP/1.1\r\n\r\n"), std::string("GET /callback HTTP/1.1\r\n\r\n"),
          std::string("GET /callback?code=c HTTP/1.1\r\n\r\n"), callback(std::string(201, 'a')),
          callback(kState, "c%20d")}) {
        RawClient client(port());
        ASSERT_TRUE(client.send(request));
        EXPECT_EQ(client.read_to_end(), not_found) << request;
    }
    {
        RawClient client(port());
        // A well-formed callback with the wrong state gets its own page, and the flow keeps
        // waiting for the right one.
        ASSERT_TRUE(client.send(callback(std::string(64, 'b'))));
        EXPECT_EQ(client.read_to_end(), auth::wrong_state_reply());
    }
    RawClient client(port());
    // The browser's request split across segments is still understood.
    const std::string request = callback(kState, "the-code");
    // The request goes out in three pieces (bytes 0–6, 7–36 and the rest) to check that the
    // listener joins segments.
    ASSERT_TRUE(client.send(request.substr(0, 7)));
    ASSERT_TRUE(client.send(request.substr(7, 30)));
    ASSERT_TRUE(client.send(request.substr(37)));
    EXPECT_EQ(client.read_to_end(), auth::result_reply(core::json::Ordered::object()));

    auth::SignInResult r = result();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ((*r)["id"], "u_mara");
    // Only the right-state callback reached the exchange, and exactly once.
    EXPECT_EQ(exchanged_codes, std::vector<std::string>{"the-code"});
}

// The idle connection is accepted first and holds the flow until its 5-second read limit expires.
TEST_F(FlowFixture, AnIdleConnectionIsDroppedAfterFiveSecondsAndTheNextIsServed) {
    start();
    RawClient idle(port());
    RawClient browser(port());
    ASSERT_TRUE(browser.send(callback(kState)));
    core::Duration advanced{0};
    // The flow may still be waiting for its first connection when the clock first moves.
    while (!browser.readable(300ms) && advanced < 60s) {
        ASSERT_TRUE(clock.wait_for_parked(1));
        clock.advance(5s);
        advanced += 5s;
    }
    // The idle client sees the connection closed with no bytes sent.
    EXPECT_EQ(idle.read_to_end(1s), "") << "closed without an answer";
    EXPECT_NE(browser.read_to_end().find("You're signed in"), std::string::npos);
    EXPECT_TRUE(result());
}

TEST_F(FlowFixture, NoCallbackWithin300SecondsTimesOut) {
    start();
    // Waiting for the parked flow first ensures the 299 s count against its wait and do not pass
    // before it starts.
    ASSERT_TRUE(clock.wait_for_parked(1));
    clock.advance(299s);
    ASSERT_TRUE(clock.wait_for_parked(1));
    EXPECT_FALSE(ended());
    // The last second reaches exactly 300 s, which must end the flow with the timeout error.
    clock.advance(1s);
    auth::SignInResult r = result();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), auth::kTimedOut);
}

TEST_F(FlowFixture, TheExchangeIsNotCutShortByTheLimit) {
    // The exchange takes 400 s, beyond the 300 s limit, yet it must still complete.
    exchange_takes = 400s;
    start();
    RawClient client(port());
    ASSERT_TRUE(client.send(callback(kState)));
    EXPECT_NE(client.read_to_end().find("You're signed in"), std::string::npos);
    EXPECT_TRUE(result());
}

TEST_F(FlowFixture, ACancelledSignInAnswersCancelledWithoutExchanging) {
    // Set before `start` so the first exchange check already reports the sign-in cancelled.
    pending = false;
    start();
    RawClient client(port());
    ASSERT_TRUE(client.send(callback(kState)));
    // The page is the cancelled result, and no code reaches the exchange.
    EXPECT_EQ(client.read_to_end(), auth::result_reply(core::fail(auth::kCancelled)));
    auth::SignInResult r = result();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "cancelled");
    EXPECT_TRUE(exchanged_codes.empty());
}

TEST_F(FlowFixture, OnlyTheNewestConnectionsWaitToBeServed) {
    // Opens `kMaxWaiting + 24` connections before the flow runs. The oldest 24 must be closed at
    // once, and the newest `kMaxWaiting` are kept waiting.
    constexpr std::size_t kExtra = 24;
    std::vector<std::unique_ptr<RawClient>> clients;
    for (std::size_t i = 0; i < auth::LoopbackListener::kMaxWaiting + kExtra; ++i)
        clients.push_back(std::make_unique<RawClient>(port()));
    for (std::size_t i = 0; i < kExtra; ++i)
        EXPECT_TRUE(clients[i]->readable(2s) && clients[i]->read_to_end(0ms).empty()) << "closed: " << i;
    for (std::size_t i = kExtra; i < clients.size(); ++i)
        EXPECT_FALSE(clients[i]->readable(0ms)) << "the newest wait: " << i;

    // The newest is the browser, served once the flow starts.
    ASSERT_TRUE(clients.back()->send(callback(kState)));
    start();
    // Each idle connection ahead of it is dropped after its read limit.
    for (int i = 0; i < 60 && !clients.back()->readable(100ms); ++i) {
        ASSERT_TRUE(clock.wait_for_parked(1));
        clock.advance(5s);
    }
    EXPECT_NE(clients.back()->read_to_end().find("You're signed in"), std::string::npos);
    EXPECT_TRUE(result());
}

TEST_F(FlowFixture, APersistentAcceptErrorBacksOffAndRecovers) {
    // Out of descriptors: the connection waits in the backlog and every accept fails. Between the
    // limit's change and its restoring nothing but the connect runs, so nothing else needs one.
    sockaddr_in addr{};
    // The raw socket is built by hand because it must be created before the descriptor limit is
    // lowered.
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // Opening and closing `/dev/null` finds the lowest free descriptor number.
    const int lowest_free = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(lowest_free, 0);
    ::close(lowest_free);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit tight = saved;
    // With the soft limit equal to the lowest free number, no new descriptor can be made. The
    // listener's accept then fails while the connection waits in the backlog.
    tight.rlim_cur = static_cast<rlim_t>(lowest_free);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    // For 500 ms the listener keeps failing to accept; the limit is restored before any assertion
    // can return early.
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_TRUE(connected);

    const std::size_t failures = listener().accept_failures();
    // Between 1 and 10 failures in 500 ms shows the accept loop waits between retries instead of
    // spinning.
    EXPECT_GE(failures, 1u);
    EXPECT_LE(failures, 10u) << "the accept loop spun";

    start();
    const std::string request = callback(kState);
    // `MSG_NOSIGNAL` turns a closed peer into a failed send instead of a `SIGPIPE`.
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    pollfd p{fd, POLLIN, 0};
    // A reply within 10 s shows the connection from the backlog was accepted once descriptors were
    // free.
    EXPECT_EQ(::poll(&p, 1, 10000), 1) << "the connection was served once descriptors were free again";
    EXPECT_TRUE(result());
    ::close(fd);
}

}  // namespace
