// The user table of the SQLite backend: user ID and password hash string,
// SQL only with bound parameters, each change one transaction.
#include "stores/sqlite/db.h"
#include "stores/sqlite/dbfile.h"
#include "stores/sqlite/sqlite.h"

#include <mutex>

namespace stores {
namespace sqlite {
namespace {

using programs::UserResult;

// InitSqliteUsers runs this statement and OpenSqliteUsers only looks for the table it makes. An
// existing table and its rows are left as they are, so running it again is harmless. The primary
// key on userid is what lets Add detect a duplicate.
const char kUserTable[] = "CREATE TABLE IF NOT EXISTS velm_user ("
                          " userid TEXT PRIMARY KEY,"
                          " hash TEXT NOT NULL)";

std::unique_ptr<Connection> Open(const std::string& path, int busyTimeoutMs, std::string& error) {
    auto db = std::make_unique<Connection>();
    // Without SQLITE_OPEN_CREATE a missing file is an error here, not a new empty database.
    int rc = db->Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX);
    if (rc == SQLITE_OK) {
        // A statement that meets another connection's lock retries for up to this many
        // milliseconds before it fails as busy.
        sqlite3_busy_timeout(*db, busyTimeoutMs);
        return db;
    }
    error = path + ": " + db->Reason(rc);
    return nullptr;
}

// Keeps "no such table" apart from a failed query: a row gives has = true, SQLITE_DONE gives has =
// false, and both return true. Any other code returns false.
bool HasUserTable(Connection& db, bool& has) {
    Statement stmt(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'velm_user'");
    int rc = stmt.Step();
    has = rc == SQLITE_ROW;
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

// Every call's credential check asks Hash: its statement, like the others,
// is prepared once and reset after each use. The connection's statements
// are used by one caller at a time.
class SqliteUsers final : public programs::Users {
public:
    explicit SqliteUsers(std::unique_ptr<Connection> db) : db_(std::move(db)) {}

    UserResult Add(const std::string& userid, const std::string& hash) override {
        std::lock_guard lock(mutex_);
        int rc =
            Statement(*db_, "INSERT INTO velm_user VALUES (?1, ?2)").Bind(userid).Bind(hash).Step();
        // The low byte is the primary result code, so extended codes match too:
        // SQLITE_CONSTRAINT_PRIMARYKEY is 1555 (0x613), and 0x613 & 0xFF is 19, SQLITE_CONSTRAINT.
        if ((rc & 0xFF) == SQLITE_CONSTRAINT) return UserResult::Exists;
        return Result(rc);
    }
    UserResult Remove(const std::string& userid) override {
        std::lock_guard lock(mutex_);
        return Changed(
            Statement(*db_, "DELETE FROM velm_user WHERE userid = ?1").Bind(userid).Step());
    }
    UserResult SetHash(const std::string& userid, const std::string& hash) override {
        std::lock_guard lock(mutex_);
        Statement upd(*db_, "UPDATE velm_user SET hash = ?2 WHERE userid = ?1");
        return Changed(upd.Bind(userid).Bind(hash).Step());
    }
    UserResult Hash(const std::string& userid, std::string& hash) override {
        std::lock_guard lock(mutex_);
        Statement sel(*db_, "SELECT hash FROM velm_user WHERE userid = ?1");
        int rc = sel.Bind(userid).Step();
        // hash is written only when a row was found; for NotFound and Failed the caller's string
        // stays unchanged.
        if (rc == SQLITE_ROW) hash = sel.Text(0);
        if (rc == SQLITE_ROW) return UserResult::Ok;
        return rc == SQLITE_DONE ? UserResult::NotFound : UserResult::Failed;
    }
    UserResult List(std::vector<std::string>& userids) override {
        std::lock_guard lock(mutex_);
        Statement sel(*db_, "SELECT userid FROM velm_user ORDER BY userid");
        int rc = sel.Step();
        // Names are appended without clearing userids, and those read before a failing step remain
        // in it. The code that ends the loop decides the result.
        for (; rc == SQLITE_ROW; rc = sel.Step()) userids.push_back(sel.Text(0));
        return Result(rc);
    }
    std::string Error() override { return sqlite3_errmsg(*db_); }

private:
    UserResult Result(int rc) { return rc == SQLITE_DONE ? UserResult::Ok : UserResult::Failed; }
    // A DELETE or UPDATE that matches no row still ends in SQLITE_DONE, so the row count tells Ok
    // from NotFound. SQLite counts matched rows, so setting the same hash again is Ok. The caller
    // must hold mutex_, since the count belongs to the connection's latest change.
    UserResult Changed(int rc) {
        if (rc != SQLITE_DONE) return UserResult::Failed;
        return sqlite3_changes(*db_) ? UserResult::Ok : UserResult::NotFound;
    }

    std::unique_ptr<Connection> db_;
    std::mutex mutex_;
};

}  // namespace
}  // namespace sqlite

bool InitSqliteUsers(const std::string& path, int busyTimeoutMs, std::string& error) {
    // This comes before Open, which cannot create the file itself.
    if (!PrepareDatabaseFile(path, error)) return false;
    std::unique_ptr<sqlite::Connection> db = sqlite::Open(path, busyTimeoutMs, error);
    if (!db) return false;
    int rc = db->Script(sqlite::kUserTable);
    if (rc != SQLITE_OK) error = path + ": " + sqlite3_errmsg(*db);
    return rc == SQLITE_OK;
}

// Returns null with error set when the file cannot be opened or the table is not found; on success
// the returned object owns the connection.
std::unique_ptr<programs::Users> OpenSqliteUsers(const std::string& path, int busyTimeoutMs,
                                                 std::string& error) {
    std::unique_ptr<sqlite::Connection> db = sqlite::Open(path, busyTimeoutMs, error);
    if (!db) return nullptr;
    bool has = false;
    if (!sqlite::HasUserTable(*db, has) || !has) {
        error = path + ": " + (has ? sqlite3_errmsg(*db) : programs::kNoUserTable);
        return nullptr;
    }
    return std::make_unique<sqlite::SqliteUsers>(std::move(db));
}

}  // namespace stores
