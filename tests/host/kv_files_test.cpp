#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "host/kv_files.h"
#include "support/app_fixture.h"
#include "support/leftover_files.h"

using testing_support::AppFixture;
using Json = core::json::Ordered;

TEST(KvFiles, KeyRule) {
    struct Case {
        const char* key;
        bool valid;
    } cases[] = {
        {"daily_ledger", true}, {"recent-tasks_2", true}, {"", false},   {"a.b", false}, {"../x", false},
        {"a b", false},         {"caf\xc3\xa9", false},   {"a/b", false}};
    AppFixture f;
    // Not started, so nothing but the key's path could create its data folder.
    AppFixture unstarted({}, false);
    const auto dir = unstarted.root() / "data" / host::kIdentifier;
    for (auto c : cases) {
        EXPECT_EQ(host::kv::valid_key(c.key), c.valid) << c.key;
        if (!c.valid) {
            auto a = f.call("kv_write", {{"key", c.key}, {"value", "x"}});
            EXPECT_EQ(a.error, "invalid key");
            EXPECT_EQ(f.call("kv_read", {{"key", c.key}}).error, "invalid key");
            EXPECT_FALSE(host::kv::kv_path(unstarted.app(), c.key).ok());
        }
    }
    // Invalid keys create nothing, not even the folder.
    EXPECT_FALSE(std::filesystem::exists(dir));
}

TEST(KvFiles, ReadWriteRoundTrip) {
    AppFixture f;
    auto dir = f.root() / "data" / host::kIdentifier;
    EXPECT_TRUE(f.call("kv_read", {{"key", "daily_ledger"}}).value.is_null());
    EXPECT_TRUE(std::filesystem::is_directory(dir));

    const std::string text = "{\"date\":\"2026-12-13\",\"totalSec\":5} \xe2\x80\xa6 not json either";
    EXPECT_TRUE(f.call("kv_write", {{"key", "daily_ledger"}, {"value", text}}).ok);
    EXPECT_EQ(f.call("kv_read", {{"key", "daily_ledger"}}).value, text);
    EXPECT_TRUE(std::filesystem::exists(dir / "kv-daily_ledger.json"));

    EXPECT_TRUE(f.call("kv_write", {{"key", "daily_ledger"}, {"value", ""}}).ok);
    EXPECT_EQ(f.call("kv_read", {{"key", "daily_ledger"}}).value, "");

    // Text that is not UTF-8, and a folder where the file should be, read as nothing.
    std::ofstream(dir / "kv-bad.json", std::ios::binary) << "\xff\xfe";
    std::filesystem::create_directory(dir / "kv-folder.json");
    for (const char* key : {"bad", "folder"}) {
        const auto answer = f.call("kv_read", {{"key", key}});
        EXPECT_TRUE(answer.ok) << key;
        EXPECT_TRUE(answer.value.is_null()) << key << ": " << answer.value.dump();
    }

    // No temporary files are left behind.
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir))
        files += e.path().filename().string().starts_with(".") ? 100 : 1;
    EXPECT_LT(files, 100);
}

TEST(KvFiles, MissingArgumentTouchesNothing) {
    AppFixture f;
    auto a = f.call("kv_write", {{"key", "daily_ledger"}});
    EXPECT_FALSE(a.ok);
    EXPECT_NE(a.error.find("`value`"), std::string::npos);
    EXPECT_NE(a.error.find("kv_write"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(f.root() / "data" / host::kIdentifier / "kv-daily_ledger.json"));
}

TEST(KvFiles, DataDirFailureIsTheAnswer) {
    AppFixture f({}, false);
    auto a = host::kv::kv_path(f.app(), "x");
    ASSERT_TRUE(a.ok()) << a.error();
    EXPECT_TRUE(std::filesystem::is_directory(a->parent_path()));
    std::ofstream(f.root() / "file") << "x";
    shell::headless::HeadlessOptions blocked;
    blocked.data_dir = f.root() / "file" / "sub";
    AppFixture g(blocked, false);
    auto b = host::kv::kv_path(g.app(), "x");
    ASSERT_FALSE(b.ok());
    EXPECT_NE(b.error().find("os error"), std::string::npos);
}

TEST(KvFiles, OnlyTheUserMayReadThem) {
    AppFixture f;
    const auto file = f.root() / "data" / host::kIdentifier / "kv-daily_ledger.json";
    const auto mode = [&] {
        struct stat st {};
        EXPECT_EQ(::stat(file.c_str(), &st), 0);
        return st.st_mode & 07777;
    };
    const mode_t umask_before = ::umask(0);  // whatever the umask would allow
    EXPECT_TRUE(f.call("kv_write", {{"key", "daily_ledger"}, {"value", "a"}}).ok);
    EXPECT_EQ(mode(), 0600u);
    // A file an older version left readable by all is narrowed by its next write.
    std::filesystem::permissions(file, std::filesystem::perms(0644));
    EXPECT_TRUE(f.call("kv_write", {{"key", "daily_ledger"}, {"value", "b"}}).ok);
    EXPECT_EQ(mode(), 0600u);
    ::umask(umask_before);
}

// Temporaries that an interrupted write left go at the next start; nothing else in the folder does.
TEST(KvFiles, StartRemovesOnlyStaleTemporariesOfKeyFiles) {
    using Kind = testing_support::LeftoverCase::Kind;
    const testing_support::LeftoverCase cases[] = {
        {".kv-daily_ledger.json.aB3xY9", true, true},
        {".kv-recent_tasks.json.000000", true, true},
        {".kv-daily_ledger.json.Fresh1", false, false},  // a write of another instance may be under way
        {"kv-daily_ledger.json", true, false},
        {"kv-daily_ledger.json.aB3xY9", true, false},
        {".kv-daily_ledger.json.aB3xY", true, false},
        {".kv-daily_ledger.json.aB3xY9Z", true, false},
        {".kv-daily_ledger.json.aB-xY9", true, false},
        {".kv-a.b.json.aB3xY9", true, false},
        {".kv-.json.aB3xY9", true, false},
        {".kv-daily_ledger.txt.aB3xY9", true, false},
        {".notes.json.aB3xY9", true, false},
        {".kv-daily_ledger.json.update-aB3xY9", true, false},
        {".kv-other.json.aB3xY9", true, false, Kind::Folder},
        {".kv-linked.json.aB3xY9", true, false, Kind::Link},
    };
    std::filesystem::path dir;
    AppFixture f([&](shell::headless::HeadlessApp& app) {
        dir = *app.app_data_dir();
        testing_support::lay_out(dir, cases);
    });
    ASSERT_TRUE(f.setup_result().ok()) << f.setup_result().error();
    testing_support::expect_swept(dir, cases);
}
