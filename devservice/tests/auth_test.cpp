// Browser sign-in hand-back, code exchange and bearer tokens.

#include "service_fixture.h"

#include <openssl/evp.h>

#include <array>

namespace devservice::testing {
namespace {

using json = nlohmann::json;

// Hashes the verifier with SHA-256 and base64-encodes the 32-byte digest, which gives 44
// characters ending in one '='. Dropping the padding and swapping '+' and '/' for '-' and '_'
// leaves the 43-character base64url challenge.
std::string challenge_of(const std::string& verifier) {
    std::array<unsigned char, 32> digest{};
    unsigned int size = 0;
    EVP_Digest(verifier.data(), verifier.size(), digest.data(), &size, EVP_sha256(), nullptr);
    std::array<unsigned char, 64> text{};
    const int n = EVP_EncodeBlock(text.data(), digest.data(), static_cast<int>(size));
    std::string out(reinterpret_cast<const char*>(text.data()), static_cast<std::size_t>(n));
    while (!out.empty() && out.back() == '=')
        out.pop_back();
    for (char& c : out)
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    return out;
}

// Returns the text after the first "key=" up to the next '&', or up to the end of the url when
// there is none, because substr clamps the overlong count. A missing key gives an empty string.
std::string query_value(const std::string& url, const std::string& key) {
    const auto start = url.find(key + "=");
    if (start == std::string::npos)
        return {};
    const auto value = start + key.size() + 1;
    return url.substr(value, url.find('&', value) - value);
}

class SignInTest : public ServiceTest {
protected:
    // A 64-character verifier and a 64-character state. The state must come back unchanged in the
    // redirect.
    const std::string verifier = std::string(32, 'a') + std::string(32, 'f');
    const std::string state = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

    // What the browser does: opens the sign-in page and follows the redirect to the listener.
    std::string browser_code(const std::string& extra_query = {}) {
        const auto page = http_get(port(), "/desktop-auth?challenge=" + challenge_of(verifier) +
                                               "&state=" + state + "&port=49152" + extra_query);
        EXPECT_EQ(page.status, 302u);
        const std::string location = page.header("Location");
        EXPECT_TRUE(location.starts_with("http://127.0.0.1:49152/callback?")) << location;
        EXPECT_EQ(query_value(location, "state"), state);
        return query_value(location, "code");
    }

    HttpResult exchange(const std::string& code, const std::string& with_verifier) {
        return http_post(port(), "/api/desktop/token", {{"code", code}, {"verifier", with_verifier}});
    }
};

// The code is single-use. The first exchange signs in the default user with a live token, and the
// same code with the same verifier is then refused as expired.
TEST_F(SignInTest, ExchangeIssuesATokenForTheMatchingVerifierOnce) {
    const std::string code = browser_code();
    const auto first = exchange(code, verifier);
    ASSERT_EQ(first.status, 200u) << first.body;
    const json data = first.json()["data"];
    EXPECT_EQ(data["user"]["id"], "u_mara");
    EXPECT_TRUE(server.token_valid(data["token"].get<std::string>()));

    const auto again = exchange(code, verifier);
    EXPECT_EQ(again.status, 400u);
    EXPECT_EQ(again.json()["error"], "INVALID_CODE");
    EXPECT_EQ(again.json()["message"], "That sign-in expired. Try again.");
}

TEST_F(SignInTest, AWrongVerifierFailsAndSpendsTheCode) {
    const std::string code = browser_code();
    // The wrong verifier has the right length, so only its hash differs. The code is spent even by
    // this failed try, so the right verifier afterwards also gets 400 and no token is issued.
    const auto wrong = exchange(code, std::string(64, 'b'));
    EXPECT_EQ(wrong.status, 400u);
    EXPECT_EQ(wrong.json()["error"], "INVALID_VERIFIER");
    EXPECT_TRUE(wrong.json()["message"].is_string());
    EXPECT_FALSE(wrong.json().contains("data"));
    EXPECT_EQ(exchange(code, verifier).status, 400u);
    EXPECT_FALSE(server.last_issued_token().has_value());
}

TEST_F(SignInTest, TheEmailOnTheLinkPicksTheAccount) {
    // The '@' in the email is percent-encoded on the link, and the service decodes it to choose
    // the account.
    const auto result = exchange(browser_code("&email=priya.nair%40trellion.test"), verifier);
    ASSERT_EQ(result.status, 200u);
    EXPECT_EQ(result.json()["data"]["user"]["email"], "priya.nair@trellion.test");
}

TEST_F(SignInTest, MalformedSignInLinksAreRefused) {
    const std::string good = challenge_of(verifier);
    // Each of these queries is refused: a too-short challenge, a missing port, a port above 65535,
    // and a state holding an encoded space. A refusal gives 400 with no Location header.
    const std::string queries[] = {"challenge=short&state=s&port=5000", "challenge=" + good + "&state=s",
                                   "challenge=" + good + "&state=s&port=70000",
                                   "challenge=" + good + "&state=a%20b&port=5000"};
    for (const auto& query : queries) {
        const auto page = http_get(port(), "/desktop-auth?" + query);
        EXPECT_EQ(page.status, 400u) << query;
        EXPECT_TRUE(page.header("Location").empty()) << query;
    }
}

// A fresh token reads the session. After sign-out, no token, a garbage token and that same token
// are all refused on a protected route with 401.
TEST_F(ServiceTest, SessionCheckNeedsALiveBearerToken) {
    const std::string token = signed_in_token();
    const auto session = http_get(port(), "/api/auth/get-session", token);
    ASSERT_EQ(session.status, 200u);
    EXPECT_EQ(session.json()["user"]["id"], "u_mara");

    ASSERT_EQ(http_post(port(), "/api/auth/sign-out", json::object(), token).status, 200u);
    const std::optional<std::string> refused[] = {std::nullopt, "not-a-token", token};
    for (const auto& candidate : refused) {
        const auto result = http_get(port(), "/api/workspaces", candidate);
        EXPECT_EQ(result.status, 401u) << candidate.value_or("(none)");
        EXPECT_EQ(result.json()["error"], "UNAUTHORIZED");
    }
}

}  // namespace
}  // namespace devservice::testing
