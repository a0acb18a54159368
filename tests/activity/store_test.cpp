#include <gtest/gtest.h>

#include <sqlite3.h>

#include <fstream>

#include "activity/store.h"
#include "core/log.h"
#include "support/app_fixture.h"
#include "support/temp_dir.h"

using activity::ActivityEntry;
using testing_support::read_file;
using testing_support::TempDir;
namespace fs = std::filesystem;

namespace {

ActivityEntry entry(std::string id, std::string started_at) {
    ActivityEntry e;
    e.id = std::move(id);
    e.session_id = "s1";
    e.task_id = "t1";
    e.app_name = "code";
    e.window_title = "main.cpp \u2014 app";
    e.started_at = started_at;
    e.ended_at = started_at;
    e.duration = 4;
    e.metadata_json = R"({"exe_path":"/usr/bin/code"})";
    e.created_at = std::move(started_at);
    return e;
}

std::string scalar(activity::Connection& c, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(c.get(), sql, -1, &stmt, nullptr), SQLITE_OK) << sql;
    std::string out;
    if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0))
        out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    return out;
}

}  // namespace

TEST(Store, OpensInANewFolderAndKeepsRowsAcrossOpens) {
    TempDir tmp;
    fs::path dir = tmp.path() / "a" / "b";
    {
        auto db = activity::open_database(dir);
        ASSERT_TRUE(db.ok()) << db.error();
        EXPECT_EQ(db->file_path(), (dir / "brannovale.db").string());
        EXPECT_EQ(scalar(*db, "PRAGMA journal_mode"), "wal");
        EXPECT_EQ(scalar(*db, "SELECT name FROM sqlite_master WHERE name = 'idx_unsynced'"), "idx_unsynced");
        ASSERT_TRUE(activity::insert_entry(*db, entry("e1", "2027-01-15T08:00:00+00:00")).ok());
        ASSERT_TRUE(db->execute("CREATE TABLE work_sessions (id TEXT)").ok());
    }
    auto db = activity::open_database(dir);
    ASSERT_TRUE(db.ok());
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM activity_entries"), "1");
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM sqlite_master WHERE name = 'work_sessions'"), "0");
}

// The folder's entries other than the store itself.
std::vector<std::string> set_aside(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        std::string name = e.path().filename().string();
        if (!name.starts_with("brannovale.db") || name.find(".damaged-") != std::string::npos)
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(Store, FailuresThatAreNotDamageLeaveTheFileInPlace) {
    {
        TempDir tmp;
        fs::create_directories(tmp.path() / "brannovale.db");  // a folder where the file should be
        auto db = activity::open_database(tmp.path());
        ASSERT_FALSE(db.ok());
        EXPECT_EQ(db.error(), "unable to open database file");
        EXPECT_TRUE(fs::is_directory(tmp.path() / "brannovale.db"));
        EXPECT_TRUE(set_aside(tmp.path()).empty());
    }
    {
        // Another program holds the store locked.
        TempDir tmp;
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open((tmp.path() / "brannovale.db").c_str(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, "CREATE TABLE t (x); BEGIN EXCLUSIVE; INSERT INTO t VALUES (1);",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        auto db = activity::open_database(tmp.path());
        ASSERT_FALSE(db.ok());
        EXPECT_EQ(db.error(), "database is locked");
        EXPECT_TRUE(set_aside(tmp.path()).empty());
        sqlite3_close(other);
    }
}

TEST(Store, ADamagedStoreIsSetAsideAndTheProgramStartsWithAFreshOne) {
    core::log::Capture log;
    TempDir tmp;
    fs::path data = tmp.path() / "data";
    fs::create_directories(data);
    std::string garbage;
    for (int i = 0; i < 8192; ++i)
        garbage += static_cast<char>((i * 131 + 7) % 251);
    write_file(data / "brannovale.db", garbage);
    write_file(data / "brannovale.db-wal", "old log");
    write_file(data / "brannovale.db-shm", "old index");

    shell::headless::HeadlessOptions options;
    options.data_dir = data;
    testing_support::AppFixture f(options);
    ASSERT_TRUE(f.setup_result().ok()) << f.setup_result().error();
    {
        auto c = f.app().state<activity::DbState>().connection.lock();
        ASSERT_TRUE(activity::insert_entry(**c, entry("e1", "2027-01-15T08:00:00+00:00")).ok());
    }

    auto aside = set_aside(data);
    ASSERT_EQ(aside.size(), 3u);
    const std::string name = aside[0];
    EXPECT_TRUE(name.starts_with("brannovale.db.damaged-")) << name;
    EXPECT_EQ(aside[1], name + "-shm");
    EXPECT_EQ(aside[2], name + "-wal");
    EXPECT_EQ(read_file(data / name), garbage);
    EXPECT_EQ(read_file(data / (name + "-wal")), "old log");
    EXPECT_TRUE(log.contains("is damaged (file is not a database); kept it as"));
}

TEST(Store, InsertReplacesByIdAndDeleteCountsWhatExisted) {
    TempDir tmp;
    auto db = activity::open_database(tmp.path());
    ASSERT_TRUE(db.ok());
    ActivityEntry first = entry("e1", "2027-01-15T08:00:00+00:00");
    ActivityEntry second = entry("e1", "2027-01-15T09:00:00.5+00:00");
    second.window_title = "";
    second.ended_at.reset();
    second.metadata_json.reset();
    ASSERT_EQ(*activity::insert_entry(*db, first), 1u);
    ASSERT_EQ(*activity::insert_entry(*db, second), 1u);
    auto rows = activity::get_unsynced_entries(*db, 10);
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(rows->entries.size(), 1u);
    EXPECT_EQ(rows->entries[0], second);

    ASSERT_TRUE(activity::insert_entry(*db, entry("e2", "2027-01-15T08:00:01+00:00")).ok());
    EXPECT_EQ(*activity::delete_entries(*db, std::vector<std::string>{}), 0u);
    std::vector<std::string> ids = {"e1", "nope", "e2"};
    EXPECT_EQ(*activity::delete_entries(*db, ids), 2u);
    EXPECT_EQ(activity::delete_placeholders(3), (std::vector<std::string>{"?1", "?2", "?3"}));
}

TEST(Store, ReadsEarliestFirstUpToTheLimitAndSkipsUnreadableRows) {
    TempDir tmp;
    auto db = activity::open_database(tmp.path());
    ASSERT_TRUE(db.ok());
    for (int i = 249; i >= 0; --i) {
        char start[40];
        std::snprintf(start, sizeof start, "2027-01-15T08:%02d:%02d+00:00", i / 60, i % 60);
        ASSERT_TRUE(activity::insert_entry(*db, entry("e" + std::to_string(i), start)).ok());
    }
    auto page = activity::get_unsynced_entries(*db, 200);
    ASSERT_TRUE(page.ok());
    ASSERT_EQ(page->entries.size(), 200u);
    EXPECT_EQ(page->entries.front().id, "e0");
    EXPECT_EQ(page->entries.back().id, "e199");
    auto next = activity::get_unsynced_entries(*db, 200, page->last);
    ASSERT_TRUE(next.ok());
    ASSERT_EQ(next->entries.size(), 50u) << "the rows after the last one read";
    EXPECT_EQ(next->entries.front().id, "e200");

    // Rows that the program never writes: a bad duration at the very front, odd flags.
    ASSERT_TRUE(db->execute("UPDATE activity_entries SET duration = 'many' WHERE id = 'e0'").ok());
    ASSERT_TRUE(db->execute("UPDATE activity_entries SET is_idle = 5, ended_at = NULL WHERE id = 'e1'").ok());
    ASSERT_TRUE(db->execute("UPDATE activity_entries SET is_productive = 4294967296 WHERE id = 'e2'").ok());
    page = activity::get_unsynced_entries(*db, 200);
    ASSERT_TRUE(page.ok());
    ASSERT_EQ(page->entries.size(), 200u) << "unreadable rows do not use up the limit";
    EXPECT_EQ(page->entries.front().id, "e1");
    EXPECT_TRUE(page->entries.front().is_idle);
    EXPECT_FALSE(page->entries.front().ended_at.has_value());
    EXPECT_EQ(page->entries.back().id, "e201");
    ASSERT_EQ(page->unreadable.size(), 2u);
    EXPECT_NE(page->unreadable[0].find("row 'e0'"), std::string::npos);

    // Pages smaller than the unreadable stretch still reach the readable rows behind it.
    ASSERT_TRUE(
        db->execute("UPDATE activity_entries SET duration = 'many' WHERE id IN ('e1', 'e3', 'e4')").ok());
    page = activity::get_unsynced_entries(*db, 2);
    ASSERT_TRUE(page.ok());
    ASSERT_EQ(page->entries.size(), 2u);
    EXPECT_EQ(page->entries[0].id, "e5");
    EXPECT_EQ(page->entries[1].id, "e6");
    EXPECT_EQ(page->unreadable.size(), 5u);
}

TEST(Store, ClearLocalDataCommand) {
    testing_support::AppFixture f;
    ASSERT_TRUE(f.setup_result().ok());
    auto& state = f.app().state<activity::DbState>();
    {
        auto c = state.connection.lock();
        ASSERT_TRUE(activity::insert_entry(**c, entry("e1", "2027-01-15T08:00:00+00:00")).ok());
    }
    EXPECT_TRUE(f.call("clear_local_data").ok);
    EXPECT_TRUE(f.call("clear_local_data").ok) << "an empty table is fine";
    {
        auto c = state.connection.lock();
        EXPECT_TRUE(activity::get_unsynced_entries(**c, 200)->entries.empty());
    }
    state.connection.poison();
    auto answer = f.call("clear_local_data");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error, "poisoned lock: another task failed inside");
}

TEST(Store, SetupFailsWhenTheStoreCannotBeOpened) {
    TempDir tmp;
    fs::path data = tmp.path() / "data";
    fs::create_directories(data / "brannovale.db");
    shell::headless::HeadlessOptions options;
    options.data_dir = data;
    testing_support::AppFixture f(options);
    ASSERT_FALSE(f.setup_result().ok());
    EXPECT_TRUE(f.setup_result().error().starts_with("Failed to init DB: ")) << f.setup_result().error();
}
