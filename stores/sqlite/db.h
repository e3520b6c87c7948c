// What every file of the SQLite backend uses to reach its database: a
// connection that keeps the statements prepared on it, one use of a
// statement (text bound, never spliced in), and a transaction that rolls
// back unless committed.
#ifndef STORES_SQLITE_DB_H
#define STORES_SQLITE_DB_H

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <unordered_map>

namespace stores::sqlite {

// One connection and the statements prepared on it, kept for the
// connection's life and reset after each use: preparing them afresh for
// every request cost more than running them. A connection is used by one
// thread at a time, so its statements need no lock.
class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The SQLite result code.
    int Open(const std::string& path, int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    // The connection itself, for SQLite's own calls.
    operator sqlite3*() const { return db_; }

    // The statement of sql (a constant, so its address names it), prepared
    // on first use.
    int Prepared(const char* sql, sqlite3_stmt*& stmt);
    // Runs sql, which may be several statements without parameters.
    int Script(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }
    // SQLite's words for the failure rc, from the connection when it has them.
    std::string Reason(int rc) const;

private:
    sqlite3* db_ = nullptr;
    std::unordered_map<const char*, sqlite3_stmt*> prepared_;
};

// One use of a statement. A statement of a constant text is kept with its
// connection; one whose text is made at run time is prepared for this use
// and finalized after it; a lent one (prepared by its owner) is bound and
// stepped only. A kept one is reset and unbound when the use ends, so that
// it holds no read transaction open and keeps no values. A statement that
// could not be prepared binds and steps nothing, and Step gives the reason.
class Statement {
public:
    // sql must be a constant: its address names the kept statement.
    Statement(Connection& db, const char* sql) { rc_ = db.Prepared(sql, stmt_); }
    Statement(sqlite3* db, const std::string& sql) : own_(true) {
        rc_ = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr);
    }
    struct Lent {};
    Statement(Lent, sqlite3_stmt* stmt) : stmt_(stmt), lent_(true) {}
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(const std::string& text);
    Statement& Bind(int value) {
        if (Ready()) rc_ = sqlite3_bind_int(stmt_, ++index_, value);
        return *this;
    }
    Statement& Bind(int64_t value) {
        if (Ready()) rc_ = sqlite3_bind_int64(stmt_, ++index_, value);
        return *this;
    }
    Statement& BindBlob(const std::string& bytes);
    Statement& BindNull() {
        if (Ready()) rc_ = sqlite3_bind_null(stmt_, ++index_);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step();
    // SQLITE_DONE when it ran to its end.
    int Run() {
        int rc = Step();
        return rc == SQLITE_ROW ? SQLITE_DONE : rc;
    }
    std::string Text(int column) const;
    std::string Blob(int column) const;
    int Int(int column) const { return stmt_ ? sqlite3_column_int(stmt_, column) : 0; }
    int64_t Int64(int column) const { return stmt_ ? sqlite3_column_int64(stmt_, column) : 0; }
    bool Null(int column) const {
        return !stmt_ || sqlite3_column_type(stmt_, column) == SQLITE_NULL;
    }
    // The statement itself, for SQLite's own calls.
    sqlite3_stmt* Get() const { return stmt_; }
    // The result code so far: SQLITE_OK while binding went well.
    int rc() const { return rc_; }

private:
    // Whether the statement may be bound: prepared, and nothing failed yet.
    bool Ready() {
        if (rc_ == SQLITE_OK && !stmt_) rc_ = SQLITE_MISUSE;
        return rc_ == SQLITE_OK;
    }

    sqlite3_stmt* stmt_ = nullptr;
    int rc_ = SQLITE_OK;
    int index_ = 0;
    bool own_ = false;
    bool lent_ = false;
};

// Runs a kept statement without parameters or rows; SQLITE_OK when it did.
int Run(Connection& db, const char* sql);

// A transaction that rolls back unless committed.
class Transaction {
public:
    Transaction(Connection& db, bool write) : db_(db) {
        rc_ = Run(db, write ? "BEGIN IMMEDIATE" : "BEGIN");
    }
    ~Transaction() {
        if (rc_ == SQLITE_OK && !committed_) Run(db_, "ROLLBACK");
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    int Begun() const { return rc_; }
    int Commit() {
        int rc = Run(db_, "COMMIT");
        committed_ = rc == SQLITE_OK;
        return rc;
    }

private:
    Connection& db_;
    int rc_;
    bool committed_ = false;
};

}  // namespace stores::sqlite

#endif
