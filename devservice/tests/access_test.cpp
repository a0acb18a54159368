// Who may use the service from a web browser, and which files the control interface may serve.

#include "service_fixture.h"

#include <unistd.h>
#include <filesystem>
#include <fstream>

namespace devservice::testing {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;
using Headers = std::map<std::string, std::string>;

// A cross-site page origin used by both tests.
constexpr const char* kForeign = "http://evil.example";

TEST_F(ServiceTest, TheControlInterfaceAnswersLocalToolsButNoWebPage) {
    // A request counts as coming from a web page if it carries any Origin, even "null" or the
    // program's own page. The same holds for a Sec-Fetch-Site other than "none", or a Host naming
    // something other than loopback, which covers a domain re-pointed at 127.0.0.1.
    struct Case {
        const char* what;
        std::string method;
        Headers headers;
        unsigned status;
    } cases[] = {
        {"a local tool", "GET", {}, 200u},
        {"an address typed into the browser", "GET", {{"Sec-Fetch-Site", "none"}}, 200u},
        {"localhost by name", "GET", {{"Host", "localhost:" + std::to_string(port())}}, 200u},
        {"a foreign page", "GET", {{"Origin", kForeign}}, 403u},
        {"the program's own page", "GET", {{"Origin", std::string(kProgramPageOrigin)}}, 403u},
        {"a page's request without Origin", "GET", {{"Sec-Fetch-Site", "cross-site"}}, 403u},
        {"a page's preflight",
         "OPTIONS",
         {{"Origin", kForeign}, {"Access-Control-Request-Method", "PUT"}},
         403u},
        {"a page's form post", "POST", {{"Origin", "null"}}, 403u},
        {"a name re-pointed at loopback", "GET", {{"Host", "evil.example:" + std::to_string(port())}}, 403u},
    };
    // The form-post case targets the reset endpoint, where a page's request would do harm. The
    // others read the state.
    for (const auto& c : cases) {
        const auto answer =
            http_call(port(), {.method = c.method,
                               .target = c.method == "POST" ? "/__control/reset" : "/__control/state",
                               .headers = c.headers});
        EXPECT_EQ(answer.status, c.status) << c.what;
        // The control interface never sends this header, not even to the program's own page, so no
        // page can read its answers.
        EXPECT_EQ(answer.header("Access-Control-Allow-Origin"), "") << c.what;
        if (c.status == 403u) {
            EXPECT_EQ(answer.json()["error"], "FORBIDDEN") << c.what;
        }
    }
}

TEST(ServiceOrigins, OnlyTheAllowedPageOriginsMayReadAnswers) {
    // The plain server allows only the program page origin. The widened one also lists a local dev
    // origin.
    Server server({.port = 0, .live_ping_interval = std::chrono::milliseconds(0)});
    Server widened({.port = 0,
                    .live_ping_interval = std::chrono::milliseconds(0),
                    .allowed_origins = {std::string(kProgramPageOrigin), "http://127.0.0.1:5173"}});
    server.start();
    widened.start();
    const std::string token = server.issue_token().token;
    struct Case {
        Server* server;
        std::string method;
        std::string origin;
        bool readable;
    } cases[] = {
        {&server, "GET", std::string(kProgramPageOrigin), true},
        {&server, "OPTIONS", std::string(kProgramPageOrigin), true},
        {&server, "GET", kForeign, false},
        {&server, "OPTIONS", kForeign, false},
        {&server, "GET", "http://127.0.0.1:5173", false},
        {&server, "GET", "null", false},
        {&widened, "GET", "http://127.0.0.1:5173", true},
        {&widened, "GET", std::string(kProgramPageOrigin), true},
    };
    for (const auto& c : cases) {
        const auto answer = http_call(c.server->port(), {.method = c.method,
                                                         .target = "/api/workspaces",
                                                         .token = token,
                                                         .headers = {{"Origin", c.origin}}});
        // Any status will do, since the cases check the CORS headers and not the body.
        ASSERT_TRUE(answer.status) << c.origin;
        // An allowed origin is echoed exactly, for both GET and the preflight. Every other origin,
        // "null" included, gets no header.
        EXPECT_EQ(answer.header("Access-Control-Allow-Origin"), c.readable ? c.origin : "")
            << c.method << " " << c.origin;
        EXPECT_EQ(answer.header("Access-Control-Allow-Headers").empty(), !c.readable) << c.origin;
    }
}

// A package folder with a program in it, and files beside it that must stay out of reach.
class PackageFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the name keeps parallel test runs apart.
        root = fs::temp_directory_path() / ("devservice-packages-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "packages");
        write(root / "packages" / "trellion-next", "next program");
        write(root / "secret", "not a package");
        // A link inside the folder pointing out of it must not let its target be served.
        fs::create_symlink(root / "secret", root / "packages" / "link-out");
        // A sibling whose name starts with the folder's name catches a containment check that only
        // compares path prefixes.
        fs::create_directories(root / "packages-old");
        write(root / "packages-old" / "other", "beside the folder");
    }
    void TearDown() override { fs::remove_all(root); }

    static void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

    // Asks the control interface to offer `file` as the package of version 0.9.8.
    static HttpResult offer(const Server& server, const std::string& file) {
        return http_call(server.port(), {.method = "PUT",
                                         .target = "/__control/release",
                                         .body = json{{"version", "0.9.8"}, {"packageFile", file}}.dump()});
    }

    fs::path root;
};

// Relative names resolve inside the package folder, and absolute paths are accepted only when they
// land inside it. ".." that leads back in is accepted, while "." names the folder, not a file.
TEST_F(PackageFileTest, OnlyFilesInThePackageFolderCanBeOffered) {
    Server server({.port = 0, .package_dir = (root / "packages").string()});
    server.start();
    struct Case {
        std::string name;
        bool served;
    } cases[] = {
        {"trellion-next", true},
        {(root / "packages" / "trellion-next").string(), true},
        {(root / "packages" / ".." / "packages" / "trellion-next").string(), true},
        {"../secret", false},
        {(root / "secret").string(), false},
        {"link-out", false},
        {"../packages-old/other", false},
        {"/etc/hostname", false},
        {"/proc/self/environ", false},
        {".", false},
        {"missing", false},
    };
    for (const auto& c : cases) {
        // Reseeding before each case shows a refusal by the package staying "seeded".
        server.set_release({.version = "0.9.7", .package = "seeded"});
        const auto answer = offer(server, c.name);
        EXPECT_EQ(answer.status, c.served ? 200u : 400u) << c.name << ": " << answer.body;
        EXPECT_EQ(server.release().package, c.served ? "next program" : "seeded") << c.name;
    }
}

// Without --package-dir every file is refused, even one a configured folder would allow, and the
// message names the flag.
TEST_F(PackageFileTest, WithoutAPackageFolderNoFileIsOffered) {
    Server server({.port = 0});
    server.start();
    const auto answer = offer(server, (root / "packages" / "trellion-next").string());
    EXPECT_EQ(answer.status, 400u);
    EXPECT_NE(answer.json()["message"].get<std::string>().find("--package-dir"), std::string::npos)
        << answer.body;
}

}  // namespace
}  // namespace devservice::testing
