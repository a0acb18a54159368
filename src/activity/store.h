#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/guarded.h"
#include "core/result.h"

struct sqlite3;
struct sqlite3_value;

// The local store of activity entries: "brannovale.db" in the data folder, one table, rows only
// inserted and deleted.
namespace activity {

inline constexpr const char* kDatabaseFile = "brannovale.db";

// One recorded stretch of one foreground window, as stored.
struct ActivityEntry {
    std::string id;
    std::string session_id;
    std::string task_id;
    std::string app_name;
    std::string window_title;
    std::string started_at;
    std::optional<std::string> ended_at;
    std::int64_t duration = 0;
    bool is_productive = true;
    bool is_idle = false;
    std::optional<std::string> metadata_json;
    bool is_synced = false;
    std::string created_at;

    bool operator==(const ActivityEntry&) const = default;
};

// One SQLite connection, closed when dropped. Used by one thread at a time.
class Connection {
public:
    Connection() = default;
    explicit Connection(sqlite3* db) : m_db(db) {}
    Connection(Connection&&) noexcept = default;
    Connection& operator=(Connection&&) noexcept = default;

    sqlite3* get() const { return m_db.get(); }
    explicit operator bool() const { return m_db != nullptr; }
    // The main database's file; empty for a database without a file.
    std::string file_path() const;
    // Runs one statement without parameters.
    core::Result<void> execute(const char* sql);

private:
    struct Close {
        void operator()(sqlite3* db) const;
    };
    std::unique_ptr<sqlite3, Close> m_db;
};

// The command side's connection, opened at start-up. Background tasks open their own on its path.
struct DbState {
    explicit DbState(Connection c) : connection(std::in_place, std::move(c)) {}
    core::Guarded<Connection> connection;
};

// Creates the folder when missing, opens the store in WAL mode and puts the schema in place.
core::Result<Connection> open_database(const std::filesystem::path& directory);
// A background task's own connection on the store that start-up prepared.
core::Result<Connection> open_task_connection(const std::string& path);

core::Result<std::size_t> insert_entry(Connection& connection, const ActivityEntry& entry);
core::Result<std::size_t> delete_entries(Connection& connection, std::span<const std::string> ids);

// A row's place in the reading order (started_at, then id), its values kept as SQLite stores them.
struct RowKey {
    std::shared_ptr<sqlite3_value> started_at;
    std::shared_ptr<sqlite3_value> id;
};

struct UnsyncedEntries {
    std::vector<ActivityEntry> entries;  // earliest start first
    std::vector<std::string> unreadable;  // why each skipped row could not be read
    std::optional<RowKey> last;           // the last row passed, readable or not
};
// Up to `limit` readable rows, earliest start first, after the row `after` when given. A row that
// cannot be read is skipped, so it never holds back the rows behind it.
core::Result<UnsyncedEntries> get_unsynced_entries(Connection& connection, std::size_t limit,
                                                   const std::optional<RowKey>& after = std::nullopt);

// "?1", "?2", ... "?count".
std::vector<std::string> delete_placeholders(std::size_t count);

// The file path of the command side's connection, or the poisoned-lock error; empty when it has none.
core::Result<std::string> database_path(DbState& state);

// Deletes every stored entry, uploaded or not (the command `clear_local_data`).
core::Result<void> clear_local_data(DbState& state);

}  // namespace activity
