#include "activity/store.h"

#include <sqlite3.h>

#include <chrono>

#include "core/log.h"
#include "core/time_text.h"
#include "core/utf8.h"

namespace activity {
namespace {

constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
static_assert(kOpenFlags == 0x00008046);
constexpr int kBusyTimeoutMs = 5000;

constexpr const char* kCreateTable = "CREATE TABLE IF NOT EXISTS activity_entries ("
                                     "\n            id TEXT PRIMARY KEY,"
                                     "\n            session_id TEXT NOT NULL,"
                                     "\n            task_id TEXT NOT NULL,"
                                     "\n            app_name TEXT NOT NULL,"
                                     "\n            window_title TEXT NOT NULL DEFAULT '',"
                                     "\n            started_at TEXT NOT NULL,"
                                     "\n            ended_at TEXT,"
                                     "\n            duration INTEGER NOT NULL DEFAULT 0,"
                                     "\n            is_productive INTEGER NOT NULL DEFAULT 1,"
                                     "\n            is_idle INTEGER NOT NULL DEFAULT 0,"
                                     "\n            metadata_json TEXT,"
                                     "\n            is_synced INTEGER NOT NULL DEFAULT 0,"
                                     "\n            created_at TEXT NOT NULL"
                                     "\n        )";
constexpr const char* kCreateIndex =
    "CREATE INDEX IF NOT EXISTS idx_unsynced ON activity_entries(is_synced) WHERE is_synced = 0";
constexpr const char* kDropLegacy = "DROP TABLE IF EXISTS work_sessions";
constexpr const char* kInsert =
    "INSERT OR REPLACE INTO activity_entries (id, session_id, task_id, app_name, window_title, started_at, "
    "ended_at, duration, is_productive, is_idle, metadata_json, is_synced, created_at)"
    "\n         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)";
// One page; the reader asks for the next while unreadable rows leave it short of its limit.
constexpr const char* kSelectUnsynced =
    "SELECT id, session_id, task_id, app_name, window_title, started_at, ended_at, duration, is_productive, "
    "is_idle, metadata_json, is_synced, created_at"
    "\n         FROM activity_entries WHERE is_synced = 0"
    "\n         AND (?3 IS NULL OR started_at > ?3 OR (started_at = ?3 AND id > ?4))"
    "\n         ORDER BY started_at ASC, id ASC LIMIT ?1 OFFSET ?2";
constexpr const char* kDeleteAll = "DELETE FROM activity_entries";

core::Error db_error(sqlite3* db) { return core::fail(db ? sqlite3_errmsg(db) : "out of memory"); }

// A prepared statement, finalised when dropped.
class Statement {
public:
    static core::Result<Statement> prepare(sqlite3* db, const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size() + 1), &stmt, nullptr) != SQLITE_OK)
            return db_error(db);
        return Statement(db, stmt);
    }
    Statement(Statement&& o) noexcept : m_db(o.m_db), m_stmt(std::exchange(o.m_stmt, nullptr)) {}
    Statement& operator=(Statement&&) = delete;
    ~Statement() { sqlite3_finalize(m_stmt); }

    sqlite3_stmt* get() const { return m_stmt; }

    core::Result<void> bind_text(int index, std::string_view text) {
        return check(sqlite3_bind_text64(m_stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    }
    core::Result<void> bind_optional_text(int index, const std::optional<std::string>& text) {
        return text ? bind_text(index, *text) : check(sqlite3_bind_null(m_stmt, index));
    }
    core::Result<void> bind_int(int index, std::int64_t value) {
        return check(sqlite3_bind_int64(m_stmt, index, value));
    }
    // Steps until done; answers the rows changed.
    core::Result<std::size_t> execute() {
        int rc;
        while ((rc = sqlite3_step(m_stmt)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE)
            return db_error(m_db);
        return static_cast<std::size_t>(sqlite3_changes64(m_db));
    }

private:
    Statement(sqlite3* db, sqlite3_stmt* stmt) : m_db(db), m_stmt(stmt) {}
    core::Result<void> check(int rc) {
        if (rc != SQLITE_OK)
            return db_error(m_db);
        return {};
    }
    sqlite3* m_db;
    sqlite3_stmt* m_stmt;
};

core::Result<Connection> open_connection(const std::string& path) {
    if (path.find('\0') != std::string::npos || !core::is_valid_utf8(path))
        return core::fail("the store's path is not valid text: " + core::to_valid_utf8(path));
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, kOpenFlags, nullptr);
    Connection connection(db);
    if (rc != SQLITE_OK)
        return db_error(db);
    return connection;
}

std::shared_ptr<sqlite3_value> copy_value(const sqlite3_value* value) {
    return std::shared_ptr<sqlite3_value>(sqlite3_value_dup(value), sqlite3_value_free);
}

// A key whose copy failed (out of memory) stays NULL: the read starts from the front again.
int bind_key(sqlite3_stmt* stmt, int index, const std::shared_ptr<sqlite3_value>& value) {
    return value ? sqlite3_bind_value(stmt, index, value.get()) : SQLITE_OK;
}

auto store_log() {
    return core::log::get("app_lib::db");
}

struct Prepared {
    core::Result<Connection> connection;
    // SQLite found the file is not a database, or a damaged one; any other failure (a lock, a
    // permission, a full disk) leaves this false.
    bool damaged = false;
};

// Opens the store in WAL mode and puts the schema in place.
Prepared prepare_store(const std::string& path) {
    auto connection = open_connection(path);
    if (!connection)
        return {std::move(connection)};
    sqlite3* db = connection->get();
    auto failed = [db] {
        const int code = sqlite3_errcode(db) & 0xFF;
        const bool damaged = code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
        // Closing would otherwise fold the write-ahead log into the damaged file and delete it; it is
        // kept for whoever looks at the damage.
        if (damaged)
            (void)sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        return Prepared{db_error(db), damaged};
    };
    if (sqlite3_exec(db, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr) != SQLITE_OK)
        return failed();
    if (sqlite3_busy_timeout(db, kBusyTimeoutMs) != SQLITE_OK)
        return failed();
    for (const char* sql : {kCreateTable, kCreateIndex, kDropLegacy}) {
        if (!connection->execute(sql))
            return failed();
    }
    return {std::move(connection)};
}

// "brannovale.db" → "brannovale.db.damaged-20270115T080000Z" (then "-2", "-3", ... when taken).
std::filesystem::path damaged_name(const std::filesystem::path& file) {
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    std::string stamp;
    for (char c : core::format_rfc3339(now).substr(0, 19)) {  // "2027-01-15T08:00:00"
        if (c != '-' && c != ':')
            stamp += c;
    }
    const std::string base = file.string() + ".damaged-" + stamp + "Z";
    std::string name = base;
    std::error_code ec;
    for (int n = 2; std::filesystem::exists(name, ec) || std::filesystem::exists(name + "-wal", ec); ++n)
        name = base + "-" + std::to_string(n);
    return name;
}

// Moves the file and its "-wal" and "-shm" companions to one dated name, so that they still open
// together. A companion left behind would be replayed into the fresh store, so its move must succeed
// too; the companions go first and come back when the file itself cannot be moved.
core::Result<std::filesystem::path> move_damaged_store_aside(const std::filesystem::path& file) {
    const std::filesystem::path aside = damaged_name(file);
    std::vector<std::pair<std::string, std::string>> moved;
    auto move = [&](const std::string& from, const std::string& to) -> core::Result<void> {
        std::error_code ec;
        std::filesystem::rename(from, to, ec);
        if (ec)
            return core::fail(ec.message());
        moved.emplace_back(from, to);
        return {};
    };
    auto undo = [&] {
        std::error_code ignored;
        for (const auto& [from, to] : moved)
            std::filesystem::rename(to, from, ignored);
    };
    for (const char* companion : {"-wal", "-shm"}) {
        const std::string from = file.string() + companion;
        std::error_code ec;
        if (!std::filesystem::exists(from, ec))
            continue;
        if (auto done = move(from, aside.string() + companion); !done) {
            undo();
            return std::move(done).take_error();
        }
    }
    if (auto done = move(file.string(), aside.string()); !done) {
        undo();
        return std::move(done).take_error();
    }
    return aside;
}

core::Error column_error(int index, std::string_view what) {
    return core::fail("column " + std::to_string(index) + ": " + std::string(what));
}

core::Result<std::string> read_text(sqlite3_stmt* stmt, int index) {
    if (sqlite3_column_type(stmt, index) != SQLITE_TEXT)
        return column_error(index, "expected text");
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
    std::string text(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, index)));
    if (!core::is_valid_utf8(text))
        return column_error(index, "text is not valid UTF-8");
    return text;
}

core::Result<std::optional<std::string>> read_optional_text(sqlite3_stmt* stmt, int index) {
    if (sqlite3_column_type(stmt, index) == SQLITE_NULL)
        return std::optional<std::string>();
    auto text = read_text(stmt, index);
    if (!text)
        return std::move(text).take_error();
    return std::optional<std::string>(std::move(*text));
}

core::Result<std::int64_t> read_integer(sqlite3_stmt* stmt, int index) {
    if (sqlite3_column_type(stmt, index) != SQLITE_INTEGER)
        return column_error(index, "expected an integer");
    return static_cast<std::int64_t>(sqlite3_column_int64(stmt, index));
}

core::Result<bool> read_flag(sqlite3_stmt* stmt, int index) {
    auto value = read_integer(stmt, index);
    if (!value)
        return std::move(value).take_error();
    if (*value < INT32_MIN || *value > INT32_MAX)
        return column_error(index, "integer out of range");
    return *value != 0;
}

#define READ_INTO(field, reader, index)      \
    do {                                     \
        auto v = reader(stmt, index);        \
        if (!v)                              \
            return std::move(v).take_error(); \
        entry.field = std::move(*v);         \
    } while (false)

core::Result<ActivityEntry> map_entry_row(sqlite3_stmt* stmt) {
    ActivityEntry entry;
    READ_INTO(id, read_text, 0);
    READ_INTO(session_id, read_text, 1);
    READ_INTO(task_id, read_text, 2);
    READ_INTO(app_name, read_text, 3);
    READ_INTO(window_title, read_text, 4);
    READ_INTO(started_at, read_text, 5);
    READ_INTO(ended_at, read_optional_text, 6);
    READ_INTO(duration, read_integer, 7);
    READ_INTO(is_productive, read_flag, 8);
    READ_INTO(is_idle, read_flag, 9);
    READ_INTO(metadata_json, read_optional_text, 10);
    READ_INTO(is_synced, read_flag, 11);
    READ_INTO(created_at, read_text, 12);
    return entry;
}

#undef READ_INTO

}  // namespace

void Connection::Close::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

std::string Connection::file_path() const {
    if (!m_db)
        return {};
    const char* name = sqlite3_db_filename(m_db.get(), "main");
    return name ? name : "";
}

core::Result<void> Connection::execute(const char* sql) {
    auto stmt = Statement::prepare(m_db.get(), sql);
    if (!stmt)
        return std::move(stmt).take_error();
    auto done = stmt->execute();
    if (!done)
        return std::move(done).take_error();
    return {};
}

core::Result<Connection> open_database(const std::filesystem::path& directory) {
    std::error_code ignored;
    std::filesystem::create_directories(directory, ignored);
    const std::filesystem::path file = directory / kDatabaseFile;
    Prepared prepared = prepare_store(file.string());
    if (!prepared.damaged)
        return std::move(prepared.connection);
    // The connection on the damaged file is closed by now.
    auto aside = move_damaged_store_aside(file);
    if (!aside) {
        store_log()->error("Store: '{}' is damaged ({}) and could not be moved aside: {}", file.string(),
                           prepared.connection.error(), aside.error());
        return std::move(prepared.connection).take_error();
    }
    store_log()->warn("Store: '{}' is damaged ({}); kept it as '{}' and started a fresh store", file.string(),
                      prepared.connection.error(), aside->string());
    return std::move(prepare_store(file.string()).connection);
}

core::Result<Connection> open_task_connection(const std::string& path) {
    auto connection = open_connection(path);
    if (connection)
        (void)sqlite3_busy_timeout(connection->get(), kBusyTimeoutMs);
    return connection;
}

core::Result<std::size_t> insert_entry(Connection& connection, const ActivityEntry& e) {
    auto stmt = Statement::prepare(connection.get(), kInsert);
    if (!stmt)
        return std::move(stmt).take_error();
    core::Result<void> bound[] = {
        stmt->bind_text(1, e.id),
        stmt->bind_text(2, e.session_id),
        stmt->bind_text(3, e.task_id),
        stmt->bind_text(4, e.app_name),
        stmt->bind_text(5, e.window_title),
        stmt->bind_text(6, e.started_at),
        stmt->bind_optional_text(7, e.ended_at),
        stmt->bind_int(8, e.duration),
        stmt->bind_int(9, e.is_productive ? 1 : 0),
        stmt->bind_int(10, e.is_idle ? 1 : 0),
        stmt->bind_optional_text(11, e.metadata_json),
        stmt->bind_int(12, e.is_synced ? 1 : 0),
        stmt->bind_text(13, e.created_at),
    };
    for (auto& b : bound) {
        if (!b)
            return std::move(b).take_error();
    }
    return stmt->execute();
}

std::vector<std::string> delete_placeholders(std::size_t count) {
    std::vector<std::string> out;
    out.reserve(count);
    for (std::size_t k = 1; k <= count; ++k)
        out.push_back("?" + std::to_string(k));
    return out;
}

core::Result<std::size_t> delete_entries(Connection& connection, std::span<const std::string> ids) {
    if (ids.empty())
        return std::size_t{0};
    std::string list;
    for (const std::string& p : delete_placeholders(ids.size())) {
        if (!list.empty())
            list += ',';
        list += p;
    }
    auto stmt = Statement::prepare(connection.get(), "DELETE FROM activity_entries WHERE id IN (" + list + ")");
    if (!stmt)
        return std::move(stmt).take_error();
    for (std::size_t k = 0; k < ids.size(); ++k) {
        if (auto b = stmt->bind_text(static_cast<int>(k + 1), ids[k]); !b)
            return std::move(b).take_error();
    }
    return stmt->execute();
}

core::Result<UnsyncedEntries> get_unsynced_entries(Connection& connection, std::size_t limit,
                                                   const std::optional<RowKey>& after) {
    UnsyncedEntries out;
    std::int64_t offset = 0;
    while (out.entries.size() < limit) {
        auto stmt = Statement::prepare(connection.get(), kSelectUnsynced);
        if (!stmt)
            return std::move(stmt).take_error();
        const auto page = static_cast<std::int64_t>(limit - out.entries.size());
        if (sqlite3_bind_int64(stmt->get(), 1, page) != SQLITE_OK ||
            sqlite3_bind_int64(stmt->get(), 2, offset) != SQLITE_OK ||
            (after && (bind_key(stmt->get(), 3, after->started_at) != SQLITE_OK ||
                       bind_key(stmt->get(), 4, after->id) != SQLITE_OK)))
            return db_error(connection.get());
        std::int64_t rows = 0;
        for (;;) {
            int rc = sqlite3_step(stmt->get());
            if (rc == SQLITE_DONE)
                break;
            if (rc != SQLITE_ROW)
                return db_error(connection.get());
            ++rows;
            out.last = RowKey{copy_value(sqlite3_column_value(stmt->get(), 5)),
                              copy_value(sqlite3_column_value(stmt->get(), 0))};
            auto entry = map_entry_row(stmt->get());
            if (entry) {
                out.entries.push_back(std::move(*entry));
                continue;
            }
            // Name the row when its id at least can be read.
            std::string which;
            if (sqlite3_column_type(stmt->get(), 0) == SQLITE_TEXT)
                which =
                    core::to_valid_utf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt->get(), 0)));
            out.unreadable.push_back("row '" + which + "': " + entry.error());
        }
        if (rows < page)
            break;
        offset += rows;
    }
    return out;
}

core::Result<std::string> database_path(DbState& state) {
    auto connection = state.connection.lock();
    if (!connection)
        return std::move(connection).take_error();
    return (*connection)->file_path();
}

core::Result<void> clear_local_data(DbState& state) {
    auto connection = state.connection.lock();
    if (!connection)
        return std::move(connection).take_error();
    return (*connection)->execute(kDeleteAll);
}

}  // namespace activity
