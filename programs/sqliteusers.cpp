// The user table of the SQLite backend: user ID and password hash string,
// SQL only with bound parameters, each change one transaction.
#include "programs/dbfile.h"
#include "programs/users.h"

#include <sqlite3.h>

#include <mutex>

namespace programs {
namespace {

// Keeps user IDs and password hashes in one SQLite table. InitSqliteUsers makes the file and the
// table, then closes its connection; OpenSqliteUsers creates nothing, so the table must exist
// before it is called, and it passes its connection to the SqliteUsers object, which closes it at
// the end. Changes go through Run and are judged by the code of its last step, while listing goes
// through Select. Hash alone keeps a prepared statement between calls, under a mutex, because
// callers share its binding and its cursor.
const char kUserTable[] = "CREATE TABLE IF NOT EXISTS velm_user ("
                          " userid TEXT PRIMARY KEY,"
                          " hash TEXT NOT NULL)";

// Without SQLITE_OPEN_CREATE a missing file is an error, not a new empty database.
// SQLITE_OPEN_FULLMUTEX lets several threads use the one connection.
sqlite3* Open(const std::string& path, int busyTimeoutMs, std::string& error) {
    sqlite3* db = nullptr;
    int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db, busyTimeoutMs);
        return db;
    }
    // A failed open usually still yields a handle, which holds the message and has to be closed
    // after it is read; it is null when memory ran out, and then the code alone gives the text.
    error = path + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close(db);
    return nullptr;
}

// The return value says whether the question could be answered, and has carries the answer: a row
// means true, SQLITE_DONE at the first step means false.
bool HasUserTable(sqlite3* db, bool& has) {
    sqlite3_stmt* stmt = nullptr;
    const char* sql = "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'velm_user'";
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) return false;
    int rc = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    has = rc == SQLITE_ROW;
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

class SqliteUsers final : public Users {
public:
    explicit SqliteUsers(sqlite3* db) : db_(db) {}
    ~SqliteUsers() override {
        // Finalized first, because sqlite3_close refuses a connection that still has a statement;
        // a null statement, when Hash never ran, is harmless.
        sqlite3_finalize(hashStmt_);
        sqlite3_close(db_);
    }

    UserResult Add(const std::string& userid, const std::string& hash) override {
        int rc = Run("INSERT INTO velm_user VALUES (?1, ?2)", userid, &hash);
        // The low byte is the primary code, so an extended code matches too: 1555 (primary key) &
        // 0xFF is 19, SQLITE_CONSTRAINT.
        if ((rc & 0xFF) == SQLITE_CONSTRAINT) return UserResult::Exists;
        return Result(rc);
    }
    UserResult Remove(const std::string& userid) override {
        return Changed(Run("DELETE FROM velm_user WHERE userid = ?1", userid, nullptr));
    }
    UserResult SetHash(const std::string& userid, const std::string& hash) override {
        return Changed(Run("UPDATE velm_user SET hash = ?2 WHERE userid = ?1", userid, &hash));
    }
    // Every call's credential check asks this: its statement is prepared
    // once and reset after each use.
    UserResult Hash(const std::string& userid, std::string& hash) override {
        std::lock_guard lock(hashMutex_);
        // A failed prepare leaves hashStmt_ null, so the next call tries again.
        if (!hashStmt_ &&
            sqlite3_prepare_v3(db_, "SELECT hash FROM velm_user WHERE userid = ?1", -1,
                               SQLITE_PREPARE_PERSISTENT, &hashStmt_, nullptr) != SQLITE_OK)
            return UserResult::Failed;
        int rc = Bind(hashStmt_, 1, userid);
        if (rc == SQLITE_OK) rc = sqlite3_step(hashStmt_);
        if (rc == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(hashStmt_, 0);
            // Copied before the reset below, which makes the column's pointer invalid.
            hash = text ? reinterpret_cast<const char*>(text) : "";
        }
        // The reset ends the read, so that an idle statement holds no lock against writers; rc
        // keeps the step's result for the answer.
        sqlite3_reset(hashStmt_);
        sqlite3_clear_bindings(hashStmt_);
        if (rc == SQLITE_ROW) return UserResult::Ok;
        return rc == SQLITE_DONE ? UserResult::NotFound : UserResult::Failed;
    }
    UserResult List(std::vector<std::string>& userids) override {
        return Select("SELECT userid FROM velm_user ORDER BY userid", nullptr, userids);
    }
    std::string Error() override { return sqlite3_errmsg(db_); }

private:
    UserResult Result(int rc) { return rc == SQLITE_DONE ? UserResult::Ok : UserResult::Failed; }
    // An UPDATE or DELETE that matches no row also ends in SQLITE_DONE, so the row count tells Ok
    // from NotFound. Setting the same hash again still counts as a change.
    UserResult Changed(int rc) {
        if (rc != SQLITE_DONE) return UserResult::Failed;
        return sqlite3_changes(db_) ? UserResult::Ok : UserResult::NotFound;
    }

    // One statement in autocommit mode (its own transaction); text bound.
    int Run(const char* sql, const std::string& first, const std::string* second) {
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr);
        // Each stage runs only after SQLITE_OK, so the code returned is the first failure, or
        // SQLITE_DONE once the statement has run.
        if (rc == SQLITE_OK) rc = Bind(stmt, 1, first);
        if (rc == SQLITE_OK && second) rc = Bind(stmt, 2, *second);
        if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
        sqlite3_finalize(stmt);
        return rc;
    }

    // Rows are appended to what the caller passed, and those read before a failure stay there; the
    // list is complete only on Ok.
    UserResult Select(const char* sql, const std::string* param, std::vector<std::string>& rows) {
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr);
        if (rc == SQLITE_OK && param) rc = Bind(stmt, 1, *param);
        if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
        for (; rc == SQLITE_ROW; rc = sqlite3_step(stmt)) {
            const unsigned char* text = sqlite3_column_text(stmt, 0);
            rows.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
        }
        sqlite3_finalize(stmt);
        return Result(rc);
    }

    // SQLITE_TRANSIENT makes SQLite take its own copy, so text need not outlive the call.
    static int Bind(sqlite3_stmt* stmt, int index, const std::string& text) {
        return sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()),
                                 SQLITE_TRANSIENT);
    }

    sqlite3* db_;
    std::mutex hashMutex_;
    sqlite3_stmt* hashStmt_ = nullptr;
};

}  // namespace

bool InitSqliteUsers(const std::string& path, int busyTimeoutMs, std::string& error) {
    if (!PrepareDatabaseFile(path, error)) return false;
    sqlite3* db = Open(path, busyTimeoutMs, error);
    if (!db) return false;
    int rc = sqlite3_exec(db, kUserTable, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) error = path + ": " + sqlite3_errmsg(db);
    sqlite3_close(db);
    return rc == SQLITE_OK;
}

std::unique_ptr<Users> OpenSqliteUsers(const std::string& path, int busyTimeoutMs,
                                       std::string& error) {
    sqlite3* db = Open(path, busyTimeoutMs, error);
    if (!db) return nullptr;
    bool has = false;
    if (!HasUserTable(db, has) || !has) {
        error = path + ": " + (has ? sqlite3_errmsg(db) : kNoUserTable);
        sqlite3_close(db);
        return nullptr;
    }
    return std::make_unique<SqliteUsers>(db);
}

}  // namespace programs
