/*
 * Tests the sign-in code exchange, the session check, sign-out, forgetting the session and reading
 * the stored token against ServiceFixture, a local service with a fake credential store. Most
 * tests mark a sign-in as pending, shape the service's answer with a fault, call the auth function
 * or command, then check three things: the token left in the store, whether the account state was
 * reset, and which requests reached the service, above all revocations sent to /api/auth/sign-out.
 * A token the service handed out but the app does not keep is revoked with a Bearer header and an
 * empty JSON body.
 */
#include "auth/account.h"

#include <gtest/gtest.h>

#include <future>
#include <utility>

#include "timer/session_tracking.h"

#include "auth/browser_sign_in.h"
#include "auth/service_fixture.h"
#include "auth/token.h"

namespace {

using namespace std::chrono_literals;
using Json = core::json::Ordered;
using testing_support::ServiceFixture;

// Key under which the token sits in the credential store; putting a value there acts as being
// signed in.
constexpr const char* kTarget = "Brannovale/auth_token";
// State of the pending sign-in; an exchange carrying this state matches the one make_pending
// records.
const std::string kState(64, 's');

// Writes a PendingSignIn with the given state into the flow's pending_state through its lock;
// passing another state makes kState no longer the pending one.
void make_pending(ServiceFixture& s, const std::string& state = kState) {
    **s.app().state<auth::AuthFlow>().pending_state.lock() = auth::PendingSignIn{state};
}

// A token is kept only when the data envelope holds a non-empty text token and a user object. A
// usable token with a bad user is revoked; with no usable token nothing is revoked. A failing
// status gives the service's message when it is text, otherwise kSignInExpired; the 201 case fails
// as incomplete, not expired, so that status passes and only its body fails.
TEST(Exchange, Outcomes) {
    struct Case {
        const char* name;
        unsigned status;
        std::string body;
        std::string error;     // empty: success
        bool revoked = false;  // the answer's token "t1" is taken back
    } cases[] = {
        {"token and user", 200, R"({"data":{"token":"t1","user":{"id":"u1","email":"a@b"}}})", ""},
        {"no user", 200, R"({"data":{"token":"t1"}})", auth::kSignInIncomplete, true},
        {"null user", 200, R"({"data":{"token":"t1","user":null}})", auth::kSignInIncomplete, true},
        {"user not an object", 200, R"({"data":{"token":"t1","user":"u1"}})", auth::kSignInIncomplete, true},
        {"empty token", 201, R"({"data":{"token":"","user":{}}})", auth::kSignInIncomplete},
        {"token not a text", 200, R"({"data":{"token":5,"user":{}}})", auth::kSignInIncomplete},
        {"no data envelope", 200, R"({"token":"t1","user":{}})", auth::kSignInIncomplete},
        {"not JSON", 200, "<html>", auth::kSignInIncomplete},
        {"the service's message", 400, R"({"message":"Code <used>"})", "Code <used>"},
        {"a message that is no text", 400, R"({"message":4})", auth::kSignInExpired},
        {"an error that is not JSON", 502, "Bad gateway", auth::kSignInExpired},
    };
    for (const Case& c : cases) {
        ServiceFixture s;
        make_pending(s);
        // Dirties the account state so that a reset done by the exchange can be seen.
        s.dirty_account_state();
        s.server().add_fault(
            {.method = "POST", .path = "/api/desktop/token", .status = c.status, .body = c.body});
        auto r = auth::exchange_sign_in_code(s.app(), "code-1", kState, "verifier-1");
        // The exchange posts code and verifier as JSON and sends no Authorization header.
        const auto seen = s.server().requests("POST", "/api/desktop/token").at(0);
        EXPECT_EQ(seen.body, R"({"code":"code-1","verifier":"verifier-1"})") << c.name;
        EXPECT_EQ(seen.header("Authorization"), std::nullopt) << c.name;
        if (c.error.empty()) {
            ASSERT_TRUE(r) << c.name << ": " << r.error();
            EXPECT_EQ(r->dump(), R"({"id":"u1","email":"a@b"})") << "members in the service's order";
            EXPECT_EQ(s.token(), "t1") << c.name;
            EXPECT_TRUE(s.account_state_was_reset()) << c.name;
        } else {
            ASSERT_FALSE(r) << c.name;
            EXPECT_EQ(r.error(), c.error) << c.name;
            EXPECT_EQ(s.token(), std::nullopt) << c.name;
            EXPECT_FALSE(s.account_state_was_reset()) << c.name;
        }
        auto revoked = s.server().requests("POST", "/api/auth/sign-out");
        EXPECT_EQ(revoked.size(), c.revoked ? 1u : 0u) << c.name;
        if (c.revoked && !revoked.empty()) {
            EXPECT_EQ(revoked[0].header("Authorization"), "Bearer t1") << c.name;
            EXPECT_EQ(revoked[0].body, "{}") << c.name;
        }
    }
}

// A dropped connection gives kExchangeUnreachable. A failed store write passes the store's error
// text through, and the token that could not be kept is revoked.
TEST(Exchange, NoAnswerAndAFailedStore) {
    ServiceFixture s;
    make_pending(s);
    s.server().add_fault({.path = "/api/desktop/token", .reset = true, .times = 1});
    auto r = auth::exchange_sign_in_code(s.app(), "c", kState, "v");
    EXPECT_EQ(r.error(), auth::kExchangeUnreachable);

    // This fault has no times limit, so the token endpoint keeps answering with a token and the
    // failure comes from the store alone.
    s.server().add_fault(
        {.path = "/api/desktop/token", .status = 200u, .body = R"({"data":{"token":"t","user":{}}})"});
    s.store().fail_writes("Secret Service store failed: the keyring is locked");
    r = auth::exchange_sign_in_code(s.app(), "c", kState, "v");
    EXPECT_EQ(r.error(), "Secret Service store failed: the keyring is locked");
    auto revoked = s.server().requests("POST", "/api/auth/sign-out");
    ASSERT_EQ(revoked.size(), 1u) << "a token that could not be kept is taken back";
    EXPECT_EQ(revoked[0].header("Authorization"), "Bearer t");
}

// Three ways the sign-in stops being pending before the answer is used: a cancel, a newer sign-in
// with another state, or a sign-out after the exchange began. Each makes the exchange fail with
// cancelled and revoke the token it received.
TEST(Exchange, ASignInNoLongerPendingRevokesTheNewToken) {
    for (const char* how : {"cancelled", "superseded", "signed out"}) {
        ServiceFixture s;
        make_pending(s, std::string(how) == "superseded" ? std::string(64, 'n') : kState);
        if (std::string(how) == "cancelled")
            auth::auth_browser_cancel(s.app());
        // SignOut.RevokesForgetsAndResets shows that sign-out leaves a sign-in still waiting for
        // the browser alone, so the exchange is begun first for sign-out to cancel it.
        if (std::string(how) == "signed out") {
            ASSERT_TRUE(auth::begin_exchange(s.app().state<auth::AuthFlow>(), kState));
            auth::auth_sign_out(s.app());
        }
        s.server().add_fault(
            {.path = "/api/desktop/token", .status = 200u, .body = R"({"data":{"token":"t9","user":{}}})"});
        auto r = auth::exchange_sign_in_code(s.app(), "c", kState, "v");
        EXPECT_EQ(r.error(), "cancelled") << how;
        EXPECT_EQ(s.token(), std::nullopt) << how;
        auto revoked = s.server().requests("POST", "/api/auth/sign-out");
        ASSERT_EQ(revoked.size(), 1u) << how;
        EXPECT_EQ(revoked[0].header("Authorization"), "Bearer t9");
        EXPECT_EQ(revoked[0].body, "{}");
    }
}

// The cancel or sign-out runs while the exchange is stuck inside the first store write and must
// answer without waiting for that write; the exchange must then report cancelled, keep no token
// and revoke the one it got.
TEST(Exchange, ACancelWhileTheTokenIsStoredNeitherWaitsNorKeepsIt) {
    for (const char* how : {"cancel", "sign-out"}) {
        ServiceFixture s;
        make_pending(s);
        ASSERT_TRUE(auth::begin_exchange(s.app().state<auth::AuthFlow>(), kState));
        s.server().add_fault(
            {.path = "/api/desktop/token", .status = 200u, .body = R"({"data":{"token":"t7","user":{}}})"});
        // The keyring holds the first write until the cancel has answered.
        std::promise<void> storing, cancel_answered;
        auto answered = cancel_answered.get_future().share();
        // std::exchange returns true only on the first call, so only the first write signals and
        // then waits, up to 10 s, for the cancel to answer; later writes pass straight through.
        s.store().before_write([&storing, answered, first = true]() mutable {
            if (!std::exchange(first, false))
                return;
            storing.set_value();
            answered.wait_for(10s);
        });
        auto storing_now = storing.get_future();
        // The exchange runs on its own thread so that the test can act while it is held in the
        // store.
        auto exchange = std::async(std::launch::async,
                                   [&] { return auth::exchange_sign_in_code(s.app(), "c", kState, "v"); });
        // Waits until the exchange is inside the store write before cancelling.
        ASSERT_EQ(storing_now.wait_for(10s), std::future_status::ready) << how;

        auto cancel = std::async(std::launch::async, [&] {
            if (std::string(how) == "cancel")
                auth::auth_browser_cancel(s.app());
            else
                auth::auth_sign_out(s.app());
        });
        // The cancel must finish within 3 s while the write is still held.
        EXPECT_EQ(cancel.wait_for(3s), std::future_status::ready) << how << ": waited on the store";
        // Releases the held write so the exchange can finish.
        cancel_answered.set_value();
        cancel.wait();

        EXPECT_EQ(exchange.get().error(), "cancelled") << how;
        EXPECT_EQ(s.token(), std::nullopt) << how;
        auto revoked = s.server().requests("POST", "/api/auth/sign-out");
        ASSERT_FALSE(revoked.empty()) << how;
        // back() is checked because the last revocation must carry this exchange's token.
        EXPECT_EQ(revoked.back().header("Authorization"), "Bearer t7") << how;
    }
}

// An answer is SignedOut when it is null or its user is null, User when its user is an object, and
// Unexpected for anything else, including an empty object or a user of the wrong type.
TEST(SessionUser, Kinds) {
    using K = auth::SessionUser::Kind;
    struct Case {
        const char* answer;
        K kind;
    } cases[] = {
        {"null", K::SignedOut},
        {R"({"user":null})", K::SignedOut},
        {R"({"user":{"id":"u"}})", K::User},
        {"{}", K::Unexpected},
        {"[]", K::Unexpected},
        {R"({"user":"u"})", K::Unexpected},
        {R"({"user":[]})", K::Unexpected},
        {"5", K::Unexpected},
    };
    for (const Case& c : cases)
        EXPECT_EQ(auth::session_user(*core::json::parse_ordered(c.answer)).kind, c.kind) << c.answer;
}

// With no status the real service answers with the issued token's user. A 401 and a null user both
// mean signed out: the answer is null, the token is dropped and the account state reset. Any other
// odd answer is an error that keeps the token, such as 403 or the unknown 599, whose text is built
// from the status.
TEST(AuthSession, AnswersAndWhatHappensToTheToken) {
    struct Case {
        const char* name;
        std::optional<unsigned> status;
        std::string body;
        std::string expect;  // the answer's JSON, or "error: " and the text
        bool token_kept;
    } cases[] = {
        {"the user", std::nullopt, "", "", true},
        {"revoked token", 401u, R"({"message":"no"})", "null", false},
        {"user null", 200u, R"({"user":null})", "null", false},
        {"bare null", 200u, "null", "null", false},
        {"empty object", 200u, "{}", "error: The session check answered something unexpected.", true},
        {"array", 200u, "[]", "error: The session check answered something unexpected.", true},
        {"not JSON", 200u, "<html>", "error: The session check did not answer in JSON.", true},
        {"forbidden", 403u, R"({"message":"no"})", "error: HTTP 403 Forbidden", true},
        {"unknown status", 599u, "{}", "error: HTTP 599 <unknown status code>", true},
    };
    for (const Case& c : cases) {
        ServiceFixture s;
        const auto issued = s.server().issue_token();
        s.store().put(kTarget, issued.token);
        s.dirty_account_state();
        if (c.status)
            s.server().add_fault(
                {.method = "GET", .path = "/api/auth/get-session", .status = *c.status, .body = c.body});
        shell::Answer a = s.fx().call("auth_session");
        if (c.expect.empty()) {
            ASSERT_TRUE(a.ok) << a.error;
            EXPECT_EQ(a.value["id"], "u_mara");
            EXPECT_EQ(s.server().requests().at(0).header("Authorization"), "Bearer " + issued.token);
        } else if (c.expect.starts_with("error: ")) {
            ASSERT_FALSE(a.ok) << c.name;
            // substr(7) strips the seven-character prefix error: and its space.
            EXPECT_EQ(a.error, c.expect.substr(7)) << c.name;
        } else {
            ASSERT_TRUE(a.ok) << c.name << ": " << a.error;
            EXPECT_EQ(a.value.dump(), c.expect) << c.name;
        }
        EXPECT_EQ(s.token().has_value(), c.token_kept) << c.name;
        EXPECT_EQ(s.account_state_was_reset(), !c.token_kept) << c.name;
    }
}

// Without a token no request is made and the answer is null; when the service cannot be reached
// the check fails and the stored token stays.
TEST(AuthSession, NoTokenAsksNothingAndNoServiceKeepsTheToken) {
    ServiceFixture s;
    shell::Answer a = s.fx().call("auth_session");
    ASSERT_TRUE(a.ok);
    EXPECT_TRUE(a.value.is_null());
    EXPECT_TRUE(s.server().requests().empty());

    s.store().put(kTarget, "t");
    s.server().add_fault({.path = "/api/auth/get-session", .reset = true});
    a = s.fx().call("auth_session");
    ASSERT_FALSE(a.ok);
    EXPECT_FALSE(a.error.empty());
    EXPECT_EQ(s.token(), "t");
}

// Sign-out revokes the token on the service, removes it from the store, resets the account state
// and answers null.
TEST(SignOut, RevokesForgetsAndResets) {
    ServiceFixture s;
    const auto issued = s.server().issue_token();
    s.store().put(kTarget, issued.token);
    s.dirty_account_state();
    make_pending(s);
    shell::Answer a = s.fx().call("auth_sign_out");
    ASSERT_TRUE(a.ok);
    EXPECT_TRUE(a.value.is_null());
    EXPECT_FALSE(s.server().token_valid(issued.token));
    EXPECT_EQ(s.token(), std::nullopt);
    EXPECT_TRUE(s.account_state_was_reset());
    // A sign-in still waiting for the browser goes on; the browser must not be told it was cancelled.
    EXPECT_TRUE(auth::is_pending_sign_in(s.app().state<auth::AuthFlow>(), kState));

    // Nothing stored, or the service gone: no request, or a failed one, and still null.
    s.server().clear_requests();
    // With nothing stored no request is sent; with the service gone the answer is still ok and the
    // token is still removed.
    EXPECT_TRUE(s.fx().call("auth_sign_out").ok);
    EXPECT_TRUE(s.server().requests().empty());
    s.store().put(kTarget, "t");
    s.server().add_fault({.path = "/api/auth/sign-out", .reset = true});
    EXPECT_TRUE(s.fx().call("auth_sign_out").ok);
    EXPECT_EQ(s.token(), std::nullopt);
}

// forget_session works locally: it drops the token, resets the account state and clears the global
// RECORDING_ALLOWED flag, which is set first so the clearing shows. A failing remove still answers
// ok with null and still resets.
TEST(ForgetSession, DropsTheTokenAndResetsTheCoachEvenWhenTheStoreFails) {
    ServiceFixture s;
    s.store().put(kTarget, "t");
    s.dirty_account_state();
    session::RECORDING_ALLOWED = true;
    EXPECT_TRUE(s.fx().call("forget_session").value.is_null());
    EXPECT_EQ(s.token(), std::nullopt);
    EXPECT_TRUE(s.account_state_was_reset());
    EXPECT_FALSE(session::RECORDING_ALLOWED) << "the next user has not accepted the recording notice";

    s.store().fail_removes("locked");
    s.dirty_account_state();
    shell::Answer a = s.fx().call("forget_session");
    EXPECT_TRUE(a.ok && a.value.is_null());
    EXPECT_TRUE(s.account_state_was_reset());
}

// An empty stored value reads back as an empty string from read_credential but counts as no token
// for stored_token, and a read failure also counts as none.
TEST(StoredToken, EmptyOrUnreadableIsNone) {
    ServiceFixture s;
    EXPECT_EQ(auth::stored_token(s.app()), std::nullopt);
    s.store().put(kTarget, "");
    EXPECT_EQ(auth::read_credential(s.app(), kTarget).value(), std::optional<std::string>(""));
    EXPECT_EQ(auth::stored_token(s.app()), std::nullopt);
    s.store().put(kTarget, "t");
    EXPECT_EQ(auth::stored_token(s.app()), "t");
    s.store().fail_reads("locked");
    EXPECT_EQ(auth::stored_token(s.app()), std::nullopt);
}

}  // namespace
