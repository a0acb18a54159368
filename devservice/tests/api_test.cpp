// The timer, the entries upload and the release feed, as the program calls them.

#include "service_fixture.h"

#include <openssl/evp.h>

#include <memory>
#include <thread>
#include <vector>

namespace devservice::testing {
namespace {

using json = nlohmann::json;

// The fractional startedAt exercises the parser's fraction handling. `seconds` lets a case send a
// changed or invalid duration.
json item(const std::string& client_id, int seconds = 30) {
    return {{"app", "code"},      {"clientId", client_id},
            {"detail", nullptr},  {"endedAt", "2024-11-20T09:00:30+00:00"},
            {"isIdle", false},    {"kind", "file"},
            {"seconds", seconds}, {"startedAt", "2024-11-20T09:00:00.250+00:00"},
            {"title", "main.cpp"}};
}

class TimerTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        token = signed_in_token();
    }

    HttpResult post(const std::string& path, const json& body) {
        return http_post(port(), "/api" + path, body, token);
    }

    // Expects 201 and returns the session id, or "" when the answer has none.
    std::string start(const json& body) {
        const auto started = post("/workspaces/w1/time/timer/start", body);
        EXPECT_EQ(started.status, 201u) << started.body;
        return started.json()["data"].value("id", "");
    }

    std::string token;
};

TEST_F(TimerTest, EntriesAreStoredOncePerClientId) {
    const std::string session =
        start({{"projectCode", "WEB"}, {"taskCode", "WEB-12"}, {"source", "desktop"}});
    const std::string path = "/workspaces/w1/time/sessions/" + session + "/entries";

    const auto first =
        post(path, {{"entries", {item("e1"), item("e2")}}, {"sentAt", "2024-11-20T09:01:00+00:00"}});
    ASSERT_EQ(first.status, 200u) << first.body;
    EXPECT_EQ(first.json()["data"]["accepted"], 2);

    const auto retry =
        post(path, {{"entries", {item("e2", 99), item("e3")}}, {"sentAt", "2024-11-20T09:02:00+00:00"}});
    ASSERT_EQ(retry.status, 200u);
    EXPECT_EQ(retry.json()["data"]["accepted"], 1);
    EXPECT_EQ(retry.json()["data"]["duplicates"], 1);

    EXPECT_EQ(server.entries(session).size(), 3u);
    const auto e2 = server.entry("e2");
    ASSERT_TRUE(e2.has_value());
    EXPECT_EQ(e2->deliveries, 2);
    EXPECT_EQ(e2->item["seconds"], 30) << "a repeated clientId must not replace the first upload";
}

// Four threads each send the same 20 entries: 20 are stored and 4 × 20 = 80 deliveries are
// counted. This holds only if the duplicate check and the insert happen under one lock.
TEST_F(TimerTest, ConcurrentRetriesOfOneBatchStoreEachEntryOnce) {
    const std::string session = start({{"projectCode", "WEB"}, {"taskCode", "WEB-14"}});
    json batch = {{"entries", json::array()}};
    for (int i = 0; i < 20; ++i)
        batch["entries"].push_back(item("c" + std::to_string(i)));
    std::vector<std::thread> uploaders;
    for (int t = 0; t < 4; ++t)
        uploaders.emplace_back([&] { post("/workspaces/w1/time/sessions/" + session + "/entries", batch); });
    for (auto& uploader : uploaders)
        uploader.join();

    const auto stored = server.entries(session);
    EXPECT_EQ(stored.size(), 20u);
    int deliveries = 0;
    for (const auto& e : stored)
        deliveries += e.deliveries;
    EXPECT_EQ(deliveries, 80);
}

TEST_F(TimerTest, ABatchWithOneBadEntryIsRefusedWhole) {
    const std::string session = start({{"projectCode", "WEB"}, {"taskCode", "WEB-12"}});
    // The zero-second entry makes the whole batch fail, and "ok" is not stored either.
    const auto refused = post("/workspaces/w1/time/sessions/" + session + "/entries",
                              {{"entries", {item("ok"), item("zero", 0)}}});
    EXPECT_EQ(refused.status, 422u);
    EXPECT_EQ(refused.json()["error"], "INVALID_ENTRY");
    EXPECT_TRUE(server.entries().empty());

    // An unknown session id gives 404 rather than 422.
    EXPECT_EQ(post("/workspaces/w1/time/sessions/ts_gone/entries", {{"entries", {item("x")}}}).status, 404u);
}

// WEB-18 is split into sections. No section gives 409, a finished one 409 with another code, and
// an unknown id 404.
TEST_F(TimerTest, SectionedTasksNeedAnOpenSection) {
    const struct {
        json section;
        unsigned status;
        const char* code;
    } cases[] = {
        {nullptr, 409, "SECTION_REQUIRED"},
        {"sec_web18_contrast", 409, "SECTION_DONE"},
        {"sec_missing", 404, "SECTION_NOT_FOUND"},
    };
    for (const auto& c : cases) {
        json body = {{"projectCode", "WEB"}, {"taskCode", "WEB-18"}};
        if (!c.section.is_null())
            body["sectionId"] = c.section;
        const auto result = post("/workspaces/w1/time/timer/start", body);
        EXPECT_EQ(result.status, c.status) << c.code;
        EXPECT_EQ(result.json()["error"], c.code);
    }
    // None of the refused starts left a timer running.
    EXPECT_TRUE(server.running_timers().empty());

    start({{"projectCode", "WEB"}, {"taskCode", "WEB-18"}, {"sectionId", "sec_web18_forms"}});
    const auto current = http_get(port(), "/api/workspaces/w1/time/timer/current", token);
    EXPECT_EQ(current.json()["data"]["sectionName"], "Forms");
}

TEST_F(TimerTest, AnIdleStopEndsWhereIdlenessBeganAndKeepIdleGivesItBack) {
    // Flooring to whole seconds keeps round trips through the whole-second timestamps exact.
    const TimePoint t0 = std::chrono::floor<std::chrono::seconds>(Clock::now());
    server.set_now(t0);
    const std::string session = start({{"projectCode", "APP"}, {"taskCode", "APP-2"}});
    server.set_now(t0 + std::chrono::minutes(30));

    const auto stopped = post("/workspaces/w1/time/timer/stop", {{"reason", "idle"}, {"idleSeconds", 600}});
    ASSERT_EQ(stopped.status, 200u) << stopped.body;
    EXPECT_EQ(stopped.json()["data"]["id"], session);
    // 30 minutes is 1800 seconds, less 600 idle, gives 1200.
    EXPECT_EQ(stopped.json()["data"]["seconds"], 1200);
    EXPECT_EQ(post("/workspaces/w1/time/timer/stop", json::object()).json()["error"], "NO_RUNNING_TIMER");
    EXPECT_TRUE(http_get(port(), "/api/workspaces/w1/time/timer/current", token).json()["data"].is_null());

    const auto kept = post("/workspaces/w1/time/sessions/" + session + "/keep-idle",
                           {{"seconds", 900}, {"note", "Sprint planning call"}});
    ASSERT_EQ(kept.status, 200u) << kept.body;
    // The session ended at t0 + 20 minutes and may only extend to the frozen now at t0 + 30. So
    // 900 asked gives 600 kept, and the end moves to t0 + 30.
    EXPECT_EQ(kept.json()["data"]["keptSeconds"], 600) << "only the time up to now can be kept";
    EXPECT_EQ(server.timer_session(session)->ended_at, t0 + std::chrono::minutes(30));
}

TEST_F(ServiceTest, TheFeedSignsPlatformVersionAndPackageWithThePublishedKey) {
    const auto verify = [&](const std::string& message, const std::string& signature) {
        const auto decode = [](const std::string& text) {
            // The text length bounds the decoded length from above.
            std::vector<unsigned char> out(text.size());
            const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                          static_cast<int>(text.size()));
            // A negative result, from bad input, leaves an empty buffer.
            out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
            return out;
        };
        auto key_bytes = decode(server.updater_public_key());
        auto sig_bytes = decode(signature);
        sig_bytes.resize(64);  // EVP_DecodeBlock keeps the padding's zero bytes
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
            EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key_bytes.data(), 32), EVP_PKEY_free);
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        return EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
               EVP_DigestVerify(ctx.get(), sig_bytes.data(), sig_bytes.size(),
                                reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
    };
    // {platform, whether its signature verifies over what is served}
    const auto check = [&](std::vector<std::pair<std::string, bool>> expect) {
        // Fetches the feed, downloads each linked package and rebuilds the message the feed signs
        // over the served bytes.
        const json latest = http_get(port(), "/releases/brannovale-app/latest.json").json();
        ASSERT_EQ(latest["platforms"].size(), expect.size()) << latest;
        for (const auto& [name, valid] : expect) {
            const json platform = latest["platforms"][name];
            const std::string url = platform["url"];
            ASSERT_TRUE(url.starts_with(server.releases_base())) << url;
            // The base URL is stripped so the package is fetched by path from the same port.
            const auto package = http_get(port(), url.substr(server.base_url().size()));
            ASSERT_EQ(package.status, 200u);
            const std::string message = "trellion-update-v1\n" + name + "\n" +
                                        latest["version"].get<std::string>() + "\n" + package.body;
            EXPECT_EQ(verify(message, platform["signature"]), valid) << name;
        }
    };
    EXPECT_EQ(server.updater_public_key(), "Fc1sAzRO+NF8PVBiL2tWj/eEHuBXcFbxtU1jTHw2atk=")
        << "dev builds compile it in";
    // The seeded release offers two platforms.
    check({{"linux-x86_64", true}, {"windows-x86_64", true}});

    Release next = server.release();
    next.version = "0.9.8";
    next.package = "a newer package";
    next.platforms = {"linux-x86_64"};
    server.set_release(next);
    // After set_release only the one listed platform appears. The changelog puts 0.9.8 first
    // because it is not in the history.
    check({{"linux-x86_64", true}});
    EXPECT_EQ(http_get(port(), "/releases/brannovale-app/changelog.json").json()[0]["version"], "0.9.8");

    // Each flag alone must break verification. corrupt_signature changes the signed message,
    // tampered_package changes a served byte, and foreign_signer signs with another key.
    for (auto spoil : {&Release::corrupt_signature, &Release::tampered_package, &Release::foreign_signer}) {
        Release bad = next;
        bad.*spoil = true;
        server.set_release(bad);
        check({{"linux-x86_64", false}});
    }
}

}  // namespace
}  // namespace devservice::testing
