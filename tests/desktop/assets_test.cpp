// The embedded web interface and the scripts the bridge runs in pages; no display needed.
#include <gtest/gtest.h>

#include "core/json.h"
#include "shell/gtk/assets.h"
#include "shell/gtk/bridge_script.h"

using namespace shell::gtk;

// Every listed asset must load under its own path and unpack to exactly raw_size bytes. The root
// path serves the HTML index, while unknown paths and paths that climb out with .. give no asset.
TEST(EmbeddedAssets, EveryFileUnpacksAndIndexIsTheDefault) {
    auto assets = embedded_assets();
    ASSERT_FALSE(assets.empty());
    for (const EmbeddedAsset& a : assets) {
        auto body = load_asset(a.path);
        ASSERT_TRUE(body.has_value()) << a.path;
        EXPECT_EQ(body->bytes.size(), a.raw_size) << a.path;
    }
    auto index = load_asset("/");
    ASSERT_TRUE(index.has_value());
    EXPECT_EQ(index->mime, "text/html; charset=utf-8");
    EXPECT_NE(index->bytes.find("<html"), std::string::npos);
    EXPECT_FALSE(load_asset("/missing.js").has_value());
    EXPECT_FALSE(load_asset("/../index.html").has_value());
}

// The type follows the extension of the last path segment, ignoring letter case. A dot only in a
// directory name, as in /dir.js/file, no dot at all, or an extension without a mapping gives
// application/octet-stream.
TEST(EmbeddedAssets, MimeTypes) {
    struct Case {
        const char* path;
        const char* mime;
    } cases[] = {
        {"/index.html", "text/html; charset=utf-8"},
        {"/assets/index-1a2b.js", "text/javascript; charset=utf-8"},
        {"/assets/index.CSS", "text/css; charset=utf-8"},
        {"/assets/runtime.wasm", "application/wasm"},
        {"/assets/inter.woff2", "font/woff2"},
        {"/assets/mono.woff", "font/woff"},
        {"/rive/mascot.riv", "application/octet-stream"},
        {"/assets/logo.svg", "image/svg+xml"},
        {"/no-extension", "application/octet-stream"},
        {"/dir.js/file", "application/octet-stream"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mime_type_for(c.path), c.mime) << c.path;
}

TEST(BridgeScripts, OriginAndValuesAreNeverSplicedAsCode) {
    EXPECT_TRUE(is_app_origin("app://localhost/index.html"));
    for (const char* uri : {"app://localhost", "app://localhost.evil/", "app://localhostx/", "http://localhost/",
                            "about:blank", ""})
        EXPECT_FALSE(is_app_origin(uri)) << uri;

    // The answer must hold the value as one JSON literal between a fixed head and the closing
    // ");", so parsing that slice has to give back the hostile text unchanged. The label in
    // bridge_script is likewise written as a quoted string with its quote escaped.
    const std::string nasty = "</script>\"'); alert(1); //\u2028\n\\";
    std::string answer = answer_script(7, false, core::json::Ordered(nasty));
    const std::string head = "window.__TRELLION_BRIDGE_ANSWER__ && window.__TRELLION_BRIDGE_ANSWER__(7, false, ";
    ASSERT_EQ(answer.substr(0, head.size()), head);
    ASSERT_EQ(answer.substr(answer.size() - 2), ");");
    auto literal = core::json::parse(answer.substr(head.size(), answer.size() - head.size() - 2));
    ASSERT_TRUE(literal.has_value());
    EXPECT_EQ(*literal, nasty);

    std::string script = bridge_script("nudge-\"3");
    EXPECT_NE(script.find("const label = \"nudge-\\\"3\";"), std::string::npos);
}
