/*
 * Tests the pure pieces of the browser sign-in. These are the PKCE challenge and the random
 * secrets it hashes, the sign-in URL, parsing the browser's callback request, and the fixed HTML
 * replies the loopback listener sends. The replies are checked byte for byte, including the
 * `Content-Length` header, and the parser against a table of well-formed and malformed requests.
 */
#include <gtest/gtest.h>

#include "auth/browser_sign_in.h"

namespace {

TEST(Pkce, S256OfTheVerifier) {
    // The example of RFC 7636, appendix B.
    EXPECT_EQ(auth::pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

// A secret is two UUIDs written as 32 hex digits each. Their version digit lands at index 12 and
// at 32 + 12 = 44, and the first's variant digit at 16. A SHA-256 digest is 32 bytes, and in
// unpadded base64url that is 43 characters.
TEST(Pkce, SecretsAreTwoVersion4Uuids) {
    const std::string a = auth::random_secret(), b = auth::random_secret();
    ASSERT_EQ(a.size(), 64u);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(a[12], '4');
    EXPECT_EQ(a[44], '4');
    EXPECT_NE(std::string("89ab").find(a[16]), std::string::npos);
    EXPECT_EQ(auth::pkce_challenge(a).size(), 43u);
}

// The email is trimmed and percent-encoded after the port. It is dropped when blank or longer than
// 254 characters: the 255-character one stays 255 after trimming, so it is left out.
TEST(SignInUrl, QueryOrderAndTheEmail) {
    const std::string base = "https://site.example/desktop-auth?challenge=C-_&state=S&port=5123";
    struct Case {
        std::optional<std::string> email;
        std::string suffix;
    } cases[] = {
        {std::nullopt, ""},
        {"  mara+t@trellion.test \t", "&email=mara%2Bt%40trellion.test"},
        {"   ", ""},
        {std::string(254, 'a'), "&email=" + std::string(254, 'a')},
        {" " + std::string(255, 'a') + " ", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(auth::sign_in_url("https://site.example", "C-_", "S", 5123, c.email), base + c.suffix);
}

// The method may be any word followed by spaces, and the path is case-sensitive. A repeated `code`
// keeps the last value. State may be up to 200 characters, so 201 fails, and a code that is empty
// or contains `%` or `+` is refused. Nothing may precede the method.
TEST(CallbackRequest, ParsedOnlyWhenWellFormed) {
    const std::string s200(200, 's'), s201(201, 's');
    struct Case {
        std::string request;
        std::optional<std::pair<std::string, std::string>> callback;
    } cases[] = {
        {"GET /callback?code=abc-1_X&state=st HTTP/1.1\r\nHost: x\r\n\r\n", {{"abc-1_X", "st"}}},
        {"POST   /callback?state=st&x=1&code=c HTTP/1.1", {{"c", "st"}}},
        {"GET /callback?code=a&code=b&state=st&junk HTTP/1.1\r\n", {{"b", "st"}}},
        {"GET /callback?code=c&state=" + s200 + " HTTP/1.1\r\n", {{"c", s200}}},
        {"GET /callback?code=c&state=st", {{"c", "st"}}},
        {"GET /favicon.ico HTTP/1.1\r\n\r\n", std::nullopt},
        {"GET /callback HTTP/1.1\r\n\r\n", std::nullopt},
        {"GET /callback? HTTP/1.1\r\n\r\n", std::nullopt},
        {"GET /callback?code=c HTTP/1.1\r\n\r\n", std::nullopt},
        {"GET /callback?state=st HTTP/1.1\r\n\r\n", std::nullopt},
        {"GET /callback?code=c&state=" + s201 + " HTTP/1.1\r\n", std::nullopt},
        {"GET /callback?code=c%41&state=st HTTP/1.1\r\n", std::nullopt},
        {"GET /callback?code=c+d&state=st HTTP/1.1\r\n", std::nullopt},
        {"GET /callback?code=&state=st HTTP/1.1\r\n", std::nullopt},
        {"GET /CALLBACK?code=c&state=st HTTP/1.1\r\n", std::nullopt},
        {"/callback?code=c&state=st", std::nullopt},
        {"\r\nGET /callback?code=c&state=st HTTP/1.1\r\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        auto parsed = auth::parse_callback_request(c.request);
        ASSERT_EQ(parsed.has_value(), c.callback.has_value()) << c.request;
        if (parsed) {
            EXPECT_EQ(parsed->code, c.callback->first) << c.request;
            EXPECT_EQ(parsed->state, c.callback->second) << c.request;
        }
    }
}

TEST(LoopbackPages, ByteForByte) {
    const std::string page =
        "<!doctype html><meta charset=\"utf-8\"><title>Trellion</title>\n"
        "<style>body{margin:0;min-height:100vh;display:grid;place-items:center;background:#17181c;color:#"
        "f1f2f4;"
        "font:15px/1.5 -apple-system,Segoe UI,system-ui,sans-serif}\n"
        "main{max-width:360px;padding:28px 30px;border:1px solid #2e3138;border-left:3px solid #ffd92e}\n"
        "h1{margin:0 0 6px;font-size:20px}p{margin:0;color:#969ba7}b{color:#ffd92e;font-weight:600}</style>\n"
        "<main><h1>T</h1><p>B</p></main>";
    ASSERT_EQ(page.size(), 455u - 4u - 3u);  // "TITLE" and "BODY" became one letter each
    EXPECT_EQ(auth::loopback_reply("T", "B"),
              "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 448\r\n"
              "Cache-Control: no-store\r\nConnection: close\r\n\r\n" +
                  page);

    const auto main_of = [](const std::string& reply) { return reply.substr(reply.rfind("<main>")); };
    EXPECT_EQ(
        main_of(auth::wrong_state_reply()),
        "<main><h1>That sign-in is not this app's</h1><p>Go back to Trellion and start again.</p></main>");
    EXPECT_EQ(main_of(auth::result_reply(core::fail("cancelled"))),
              "<main><h1>That sign-in was cancelled</h1><p>Go back to Trellion and start again.</p></main>");
    EXPECT_EQ(
        main_of(auth::result_reply(core::json::Ordered::object())),
        "<main><h1>You're signed in</h1><p>Go back to <b>Trellion</b>. You can close this tab.</p></main>");
    // The failure message is escaped (`<`, `>`, `"` and `&`, but not `'`), and its `TITLE` text is
    // not taken as a placeholder.
    EXPECT_EQ(main_of(auth::result_reply(core::fail("Code <b>\"x\"</b> & 'y' TITLE"))),
              "<main><h1>Sign-in did not finish</h1>"
              "<p>Code &lt;b&gt;&quot;x&quot;&lt;/b&gt; &amp; 'y' TITLE</p></main>");
    // The length header counts bytes, not characters.
    const std::string reply = auth::loopback_reply("\xC3\xA9", "");
    // A two-byte title with an empty body adds 2 + 0 bytes, the same as "T" plus "B", so the
    // length stays 448.
    EXPECT_NE(reply.find("Content-Length: 448\r\n"), std::string::npos);
}

TEST(HtmlEscape, AmpersandFirst) {
    // Escaping `&` first keeps an existing `&lt;` from being escaped twice over.
    EXPECT_EQ(auth::html_escape("&lt; <>\"'"), "&amp;lt; &lt;&gt;&quot;'");
}

}  // namespace
