// The upload pass against the dev service, through every failure the network and the machine can throw
// at it: no entry may be lost, and the service must hold each one once.
#include <devservice/server.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

#include "activity/tracker.h"
#include "activity/upload.h"
#include "core/http_curl.h"
#include "core/log.h"
#include "support/temp_dir.h"

extern char** environ;

using activity::ActivityEntry;
using namespace std::chrono_literals;

namespace {

constexpr const char* kEntriesPath = "/api/workspaces/*/time/sessions/*/entries";

// Short enough that a stalled request fails within the test, long enough for a loaded machine.
activity::PostOutcome post_quickly(const std::string& url, const std::string& token, const std::string& body) {
    auto client = core::http::make_client({1500ms, std::nullopt});
    return activity::post_json_with(*client, url, token, body);
}

class UploadAgainstService : public ::testing::Test {
protected:
    void SetUp() override {
        server.start();
        token = server.issue_token().token;
        w1_session = server.start_timer({"w1", "WEB", "WEB-12", std::nullopt, "u_mara"}).id;
        w2_session = server.start_timer({"w2", "GAME", "GAME-2", std::nullopt, "u_mara"}).id;
        auto db = activity::open_database(tmp.path());
        ASSERT_TRUE(db.ok());
        path = db->file_path();
    }

    activity::UploadContext context() { return {server.api_base(), path, "w1", token, &clock, post_quickly}; }

    // Entries as the tracker writes them, `workspace` in their metadata when not empty.
    void create(int count, const std::string& session, const std::string& workspace = "") {
        auto c = activity::open_task_connection(path);
        ASSERT_TRUE(c->execute("BEGIN").ok());
        for (int i = 0; i < count; ++i) {
            activity::OpenSpan span;
            span.id = activity::new_entry_id();
            span.app_name = i % 3 == 0 ? "chrome" : "code";
            span.title = "Window \u00E9 " + std::to_string(i);
            span.exe_path = "/usr/bin/" + span.app_name;
            span.started_at = activity::utc(clock.wall_now()) + std::chrono::seconds(7 * i);
            ActivityEntry e = activity::build_activity_entry(span, {session, "WEB-12", workspace}, span.started_at + 5s);
            ASSERT_TRUE(activity::insert_entry(*c, e).ok());
            created.insert(e.id);
        }
        ASSERT_TRUE(c->execute("COMMIT").ok());
    }

    std::size_t stored() {
        auto c = activity::open_task_connection(path);
        auto loaded = activity::get_unsynced_entries(*c, 1'000'000);
        return loaded->entries.size();
    }

    std::size_t entry_posts() { return server.requests("POST", kEntriesPath).size(); }

    // Every created entry is on the service exactly once by its id; answers the extra deliveries.
    int expect_all_delivered_once() {
        int extra = 0;
        std::set<std::string> seen;
        for (const auto& e : server.entries()) {
            EXPECT_TRUE(seen.insert(e.client_id).second) << "stored twice: " << e.client_id;
            extra += e.deliveries - 1;
        }
        for (const std::string& id : created)
            EXPECT_TRUE(server.entry(id).has_value()) << "lost: " << id;
        EXPECT_EQ(seen.size(), created.size());
        return extra;
    }

    devservice::Server server{{.port = 0, .live_ping_interval = 0ms}};
    testing_support::TempDir tmp;
    std::string path;
    core::FakeClock clock;
    std::string token;
    std::string w1_session;
    std::string w2_session;
    std::set<std::string> created;
};

}  // namespace

TEST_F(UploadAgainstService, FaultMatrixLosesNothingAndStoresEachEntryOnce) {
    core::log::Capture log;
    struct Case {
        const char* name;
        devservice::Fault fault;
        std::size_t kept;  // of the 25 entries created for the case, after the faulty pass
    } cases[] = {
        {"5xx", {.path = kEntriesPath, .status = 500u}, 25},
        {"one 503", {.path = kEntriesPath, .status = 503u, .times = 1}, 20},  // w1's group, posted first
        {"time-out", {.path = kEntriesPath, .stall = devservice::Stall::BeforeHead}, 25},
        {"head then stall", {.path = kEntriesPath, .stall = devservice::Stall::AfterHead}, 25},
        {"connection reset", {.path = kEntriesPath, .reset = true}, 25},
        {"404 page from a proxy",
         {.path = kEntriesPath, .status = 404u, .body = "<html><h1>Not Found</h1></html>", .content_type = "text/html"},
         25},
        {"401", {.path = kEntriesPath, .status = 401u}, 25},
        {"huge error page", {.path = kEntriesPath, .status = 502u, .body = std::string(4 << 20, 'x')}, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        create(5, w2_session, "w2");
        create(20, w1_session);
        server.add_fault(c.fault);
        activity::upload_pending_entries(context());
        EXPECT_EQ(stored(), c.kept);
        server.clear_faults();
        activity::upload_pending_entries(context());
        EXPECT_EQ(stored(), 0u);
    }
    EXPECT_TRUE(log.contains("Activity sync: transient failure (20 entries): HTTP 500 Internal Server Error: "));
    EXPECT_TRUE(log.contains("HTTP 502 Bad Gateway: xxxx"));
    for (const auto& line : log.lines())
        EXPECT_LT(line.text.size(), 5000u) << "an error body is logged only in part";
    int extra = expect_all_delivered_once();
    std::printf("[ figure ] fault matrix: %zu entries created, %zu on the service once each, %d repeated deliveries\n",
                created.size(), server.entries().size(), extra);
}

TEST_F(UploadAgainstService, RefusedBatchKeepsTheGoodEntriesAndDropsTheBadOne) {
    core::log::Capture log;
    create(3, w1_session);
    ActivityEntry bad;
    {
        auto c = activity::open_task_connection(path);
        auto loaded = activity::get_unsynced_entries(*c, 10);
        bad = loaded->entries[1];
        bad.id = activity::new_entry_id();
        bad.started_at = "yesterday";  // no valid time: the service refuses the whole batch
        ASSERT_TRUE(activity::insert_entry(*c, bad).ok());
    }
    activity::upload_pending_entries(context());
    EXPECT_EQ(stored(), 0u);
    EXPECT_TRUE(log.contains("Activity sync: batch refused, sending rows singly: HTTP 422 Unprocessable Entity: "));
    EXPECT_TRUE(log.contains("Activity sync: dropping one entry the server will not take (" + bad.id + ")"));
    EXPECT_EQ(entry_posts(), 5u);
    expect_all_delivered_once();
    EXPECT_FALSE(server.entry(bad.id));
}

TEST_F(UploadAgainstService, ASessionTheServiceDoesNotKnowIsDropped) {
    core::log::Capture log;
    create(2, "sess_gone");
    created.clear();  // nothing can take these
    activity::upload_pending_entries(context());
    EXPECT_EQ(stored(), 0u);
    EXPECT_TRUE(log.contains("Activity sync: dropping 2 entries for a session that is not there (sess_gone): "
                             "HTTP 404 Not Found: "));
}

TEST_F(UploadAgainstService, ASessionTheServiceRefusesDoesNotHoldBackTheOthers) {
    create(200, w1_session);
    clock.set_wall(clock.wall_now() + 24h);  // the other session's entries come after all of them
    create(10, w2_session, "w2");
    std::string refused = "/api/workspaces/w1/time/sessions/" + w1_session + "/entries";
    server.add_fault({.path = refused, .status = 403u});  // access to the workspace was lost
    for (int pass = 0; pass < 5; ++pass)
        activity::upload_pending_entries(context());
    EXPECT_EQ(server.entries(w2_session).size(), 10u);
    EXPECT_EQ(stored(), 200u);
    EXPECT_EQ(server.requests("POST", refused).size(), 5u) << "once a pass";

    server.clear_faults();
    activity::upload_pending_entries(context());
    EXPECT_EQ(stored(), 0u);
    expect_all_delivered_once();
}

TEST_F(UploadAgainstService, AFailedDeleteDoesNotResendTheBatchAtOnce) {
    create(250, w1_session);
    {
        auto c = activity::open_task_connection(path);
        ASSERT_TRUE(
            c->execute("CREATE TRIGGER keep BEFORE DELETE ON activity_entries BEGIN SELECT RAISE(ABORT, 'full'); END").ok());
    }
    activity::upload_pending_entries(context());
    EXPECT_EQ(entry_posts(), 1u) << "one round, then the pass ends";
    EXPECT_EQ(stored(), 250u);
    {
        auto c = activity::open_task_connection(path);
        ASSERT_TRUE(c->execute("DROP TRIGGER keep").ok());
    }
    activity::upload_pending_entries(context());
    EXPECT_EQ(stored(), 0u);
    EXPECT_EQ(expect_all_delivered_once(), 200) << "the first batch went twice and is stored once";
}

// The child half of the next test: one pass, killed by its parent in the middle.
TEST(UploadChild, RunsOnePassForItsParent) {
    const char* db = std::getenv("TRELLION_UPLOAD_CHILD_DB");
    if (!db)
        GTEST_SKIP() << "runs only as the child of KilledInTheMiddleOfAnUpload";
    core::FakeClock clock;
    activity::upload_pending_entries(
        {std::getenv("TRELLION_UPLOAD_CHILD_API"), db, "w1", std::getenv("TRELLION_UPLOAD_CHILD_TOKEN"), &clock});
}

TEST_F(UploadAgainstService, KilledInTheMiddleOfAnUploadAndRestarted) {
    create(450, w1_session);
    // The service takes the second batch but answers only after the program is dead.
    server.add_fault({.path = kEntriesPath, .delay = 1500ms, .times = 2});
    std::string filter = "--gtest_filter=UploadChild.RunsOnePassForItsParent";
    std::string db_env = "TRELLION_UPLOAD_CHILD_DB=" + path;
    std::string api_env = "TRELLION_UPLOAD_CHILD_API=" + server.api_base();
    std::string token_env = "TRELLION_UPLOAD_CHILD_TOKEN=" + token;
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        env.push_back(*e);
    for (std::string* s : {&db_env, &api_env, &token_env})
        env.push_back(s->data());
    env.push_back(nullptr);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, env.data()), 0);
    ASSERT_TRUE(server.wait_for_request("POST", kEntriesPath, 20s, 2)) << "the child never reached its second batch";
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(stored(), 250u) << "the first batch was settled, the second not yet";

    // The restarted program's first pass sends what is left, the batch the service may be taking
    // from the dead program included.
    activity::upload_pending_entries(context());
    EXPECT_EQ(stored(), 0u);
    int extra = expect_all_delivered_once();
    std::printf("[ figure ] killed mid-upload: %zu entries created, %zu on the service once each, %d repeated "
                "deliveries\n",
                created.size(), server.entries().size(), extra);
}
