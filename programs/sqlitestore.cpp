// The SQLite backend: one table of customers keyed by store and account
// number, WAL mode so that several processes share the file, every
// operation one transaction, SQL only with bound parameters.
#include "programs/dbfile.h"
#include "programs/names.h"
#include "programs/store.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace programs {
namespace {

constexpr int kSchemaVersion = 1;
constexpr int kLastAccountNo = 99999;

const char kSchema[] =
    "CREATE TABLE customer ("
    " store TEXT NOT NULL,"
    " account_no TEXT NOT NULL,"
    " surname TEXT NOT NULL,"
    " first_name TEXT NOT NULL,"
    " address1 TEXT NOT NULL,"
    " address2 TEXT NOT NULL,"
    " address3 TEXT NOT NULL,"
    " balance INTEGER NOT NULL,"
    " PRIMARY KEY (store, account_no),"
    " UNIQUE (store, surname));"
    "CREATE TABLE account_counter ("
    " store TEXT PRIMARY KEY,"
    " last INTEGER NOT NULL);";

// The system's error behind an I/O failure. SQLite keeps it for some
// failures only; otherwise it is still in errno, since nothing has run since
// the failing call returned.
int SystemError(sqlite3* db, int rc, int errnoNow) {
    if ((rc & 0xFF) != SQLITE_IOERR) return 0;
    int err = db ? sqlite3_system_errno(db) : 0;
    return err != 0 ? err : errnoNow;
}

// A write that found no room: the disk (SQLITE_FULL, ENOSPC), the user's
// quota or the file size this process may write.
bool NoRoom(int rc, int sysErr) {
    return (rc & 0xFF) == SQLITE_FULL || sysErr == ENOSPC || sysErr == EFBIG || sysErr == EDQUOT;
}

// The reason of a failure on standard error: SQLite's words and the
// system's, never a statement's values.
void LogFailure(sqlite3* db, int rc, int sysErr) {
    std::string reason = sqlite3_errstr(rc);
    if (db && sqlite3_extended_errcode(db) == rc && reason != sqlite3_errmsg(db))
        reason += std::string(": ") + sqlite3_errmsg(db);
    if (sysErr != 0) reason += std::string(" (") + std::strerror(sysErr) + ")";
    std::fprintf(stderr, "pelmic: record database failure: %s\n", reason.c_str());
}

// The store's answer to a SQLite result other than success, called straight
// after the failing call. A constraint is the answer to the request (the
// surname is taken); anything else is a failure whose reason is logged.
StoreResult Failure(sqlite3* db, int rc) {
    int sysErr = SystemError(db, rc, errno);
    int primary = rc & 0xFF;
    if (primary == SQLITE_CONSTRAINT) return StoreResult::Duplicate;
    LogFailure(db, rc, sysErr);
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) return StoreResult::Busy;
    if (NoRoom(rc, sysErr)) return StoreResult::DiskFull;
    return StoreResult::Failed;
}

// One prepared statement; text parameters are bound, never spliced in.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(const std::string& text) {
        if (rc_ == SQLITE_OK)
            rc_ = sqlite3_bind_text(stmt_, ++index_, text.data(), static_cast<int>(text.size()),
                                    SQLITE_TRANSIENT);
        return *this;
    }
    Statement& Bind(int value) {
        if (rc_ == SQLITE_OK) rc_ = sqlite3_bind_int(stmt_, ++index_, value);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step() {
        if (rc_ != SQLITE_OK && rc_ != SQLITE_ROW) return rc_;
        rc_ = sqlite3_step(stmt_);
        return rc_;
    }
    std::string Text(int column) const {
        const unsigned char* p = sqlite3_column_text(stmt_, column);
        return p ? reinterpret_cast<const char*>(p) : "";
    }
    int Int(int column) const { return sqlite3_column_int(stmt_, column); }

private:
    sqlite3_stmt* stmt_ = nullptr;
    int rc_ = SQLITE_OK;
    int index_ = 0;
};

// A transaction that rolls back unless committed.
class Transaction {
public:
    Transaction(sqlite3* db, bool write) : db_(db) {
        rc_ = sqlite3_exec(db, write ? "BEGIN IMMEDIATE" : "BEGIN", nullptr, nullptr, nullptr);
    }
    ~Transaction() {
        if (rc_ == SQLITE_OK && !committed_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    int Begun() const { return rc_; }
    int Commit() {
        int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        committed_ = rc == SQLITE_OK;
        return rc;
    }

private:
    sqlite3* db_;
    int rc_;
    bool committed_ = false;
};

std::string FormatAccountNo(int n) {
    char sz[12];
    std::snprintf(sz, sizeof sz, "%05d", n);
    return sz;
}

// WAL mode stays with the file once set, so only the first connection of a
// store sets it; the others open without touching any lock.
int OpenConnection(const std::string& path, int busyTimeoutMs, sqlite3*& db) {
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK) sqlite3_busy_timeout(db, busyTimeoutMs);
    return rc;
}

// Connections are lent one per operation, so that requests on several
// worker threads run side by side; a writer waiting for a lock holds up
// no reader.
class Pool {
public:
    Pool(std::string path, int busyTimeoutMs) : path_(std::move(path)), busyMs_(busyTimeoutMs) {}
    ~Pool() {
        for (sqlite3* db : idle_) sqlite3_close(db);
    }
    void Give(sqlite3* db) {
        std::lock_guard lock(mutex_);
        idle_.push_back(db);
    }
    // How long an operation may wait for a lock: until its bounds' moment,
    // or the store's own busy time-out when it has none.
    int BusyMsWithin(const Bounds& bounds) const {
        if (bounds.lockUntil == std::chrono::steady_clock::time_point::max()) return busyMs_;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            bounds.lockUntil - std::chrono::steady_clock::now());
        return static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
    }
    // A connection, or null with the SQLite result code in rc.
    sqlite3* Take(int& rc) {
        {
            std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                sqlite3* db = idle_.back();
                idle_.pop_back();
                return db;
            }
        }
        sqlite3* db = nullptr;
        rc = OpenConnection(path_, busyMs_, db);
        if (rc == SQLITE_OK) return db;
        sqlite3_close(db);
        return nullptr;
    }

private:
    std::string path_;
    int busyMs_;
    std::mutex mutex_;
    std::vector<sqlite3*> idle_;
};

// A connection lent for one operation, its lock wait set by the bounds.
class Lease {
public:
    Lease(Pool& pool, const Bounds& bounds) : pool_(pool) {
        db_ = pool.Take(rc_);
        if (db_) sqlite3_busy_timeout(db_, pool.BusyMsWithin(bounds));
    }
    ~Lease() {
        if (db_) pool_.Give(db_);
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    sqlite3* db() const { return db_; }
    int rc() const { return rc_; }

private:
    Pool& pool_;
    sqlite3* db_ = nullptr;
    int rc_ = SQLITE_OK;
};

class SqliteStore final : public Store {
public:
    SqliteStore(sqlite3* first, const std::string& path, int busyTimeoutMs)
        : pool_(path, busyTimeoutMs) {
        pool_.Give(first);
    }

    StoreResult Create(const std::string& store, Customer& c, const Bounds& bounds) override {
        Lease lease(pool_, bounds);
        sqlite3* db = lease.db();
        if (!db) return Failure(nullptr, lease.rc());
        Transaction txn(db, true);
        if (txn.Begun() != SQLITE_OK) return Failure(db, txn.Begun());
        if (StoreResult r = FindSurname(db, store, c.surname); r != StoreResult::NotFound)
            return r == StoreResult::Ok ? StoreResult::Duplicate : r;
        int next = 0;
        if (StoreResult r = NextAccountNo(db, store, next); r != StoreResult::Ok) return r;
        c.accountNo = FormatAccountNo(next);
        Statement ins(db, "INSERT INTO customer VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        ins.Bind(store).Bind(c.accountNo).Bind(c.surname).Bind(c.firstName);
        ins.Bind(c.address[0]).Bind(c.address[1]).Bind(c.address[2]).Bind(c.balance);
        if (int rc = ins.Step(); rc != SQLITE_DONE) return Failure(db, rc);
        return Committed(db, txn, bounds);
    }

    StoreResult Read(const std::string& store, const std::string& surname, Customer& out,
                     const Bounds& bounds) override {
        Lease lease(pool_, bounds);
        sqlite3* db = lease.db();
        if (!db) return Failure(nullptr, lease.rc());
        Transaction txn(db, false);
        if (txn.Begun() != SQLITE_OK) return Failure(db, txn.Begun());
        Statement sel(db,
                      "SELECT account_no, surname, first_name, address1, address2, address3, balance"
                      " FROM customer WHERE store = ? AND surname = ?");
        sel.Bind(store).Bind(surname);
        int rc = sel.Step();
        if (rc == SQLITE_DONE) return StoreResult::NotFound;
        if (rc != SQLITE_ROW) return Failure(db, rc);
        out.accountNo = sel.Text(0);
        out.surname = sel.Text(1);
        out.firstName = sel.Text(2);
        for (int i = 0; i < 3; ++i) out.address[i] = sel.Text(3 + i);
        out.balance = sel.Int(6);
        return Committed(db, txn, Bounds{});
    }

    StoreResult Update(const std::string& store, const Customer& c, const Bounds& bounds) override {
        Lease lease(pool_, bounds);
        sqlite3* db = lease.db();
        if (!db) return Failure(nullptr, lease.rc());
        Transaction txn(db, true);
        if (txn.Begun() != SQLITE_OK) return Failure(db, txn.Begun());
        Statement upd(db,
                      "UPDATE customer SET first_name = ?, address1 = ?, address2 = ?, address3 = ?,"
                      " balance = ? WHERE store = ? AND account_no = ? AND surname = ?");
        upd.Bind(c.firstName).Bind(c.address[0]).Bind(c.address[1]).Bind(c.address[2]);
        upd.Bind(c.balance).Bind(store).Bind(c.accountNo).Bind(c.surname);
        return ChangedOne(db, upd, txn, bounds);
    }

    StoreResult Delete(const std::string& store, const std::string& accountNo,
                       const std::string& surname, const Bounds& bounds) override {
        Lease lease(pool_, bounds);
        sqlite3* db = lease.db();
        if (!db) return Failure(nullptr, lease.rc());
        Transaction txn(db, true);
        if (txn.Begun() != SQLITE_OK) return Failure(db, txn.Begun());
        Statement del(db, "DELETE FROM customer WHERE store = ? AND account_no = ? AND surname = ?");
        del.Bind(store).Bind(accountNo).Bind(surname);
        return ChangedOne(db, del, txn, bounds);
    }

private:
    // Commits unless the bounds say no at the last moment; then the
    // transaction rolls back as it goes out of scope.
    static StoreResult Committed(sqlite3* db, Transaction& txn, const Bounds& bounds) {
        if (bounds.mayCommit && !bounds.mayCommit()) return StoreResult::Late;
        int rc = txn.Commit();
        return rc == SQLITE_OK ? StoreResult::Ok : Failure(db, rc);
    }

    static StoreResult ChangedOne(sqlite3* db, Statement& stmt, Transaction& txn,
                                  const Bounds& bounds) {
        if (int rc = stmt.Step(); rc != SQLITE_DONE) return Failure(db, rc);
        if (sqlite3_changes(db) == 0) return StoreResult::NotFound;
        return Committed(db, txn, bounds);
    }

    static StoreResult FindSurname(sqlite3* db, const std::string& store, const std::string& surname) {
        Statement sel(db, "SELECT 1 FROM customer WHERE store = ? AND surname = ?");
        sel.Bind(store).Bind(surname);
        int rc = sel.Step();
        if (rc == SQLITE_ROW) return StoreResult::Ok;
        return rc == SQLITE_DONE ? StoreResult::NotFound : Failure(db, rc);
    }

    // One above the last number this store handed out, so that a deleted
    // record's number is not given to a new customer; once 99999 has been
    // handed out, the highest free number.
    static StoreResult NextAccountNo(sqlite3* db, const std::string& store, int& next) {
        int last = 0;
        if (StoreResult r = LastAccountNo(db, store, last); r != StoreResult::Ok) return r;
        if (last < kLastAccountNo) next = last + 1;
        else if (StoreResult r = HighestFree(db, store, next); r != StoreResult::Ok) return r;
        Statement put(db, "INSERT OR REPLACE INTO account_counter VALUES (?, ?)");
        put.Bind(store).Bind(next > last ? next : last);
        int rc = put.Step();
        return rc == SQLITE_DONE ? StoreResult::Ok : Failure(db, rc);
    }

    static StoreResult LastAccountNo(sqlite3* db, const std::string& store, int& last) {
        Statement sel(db, "SELECT max(coalesce((SELECT last FROM account_counter WHERE store = ?1), 0),"
                           " coalesce((SELECT max(CAST(account_no AS INTEGER)) FROM customer"
                           " WHERE store = ?1), 0))");
        sel.Bind(store);
        int rc = sel.Step();
        if (rc != SQLITE_ROW) return Failure(db, rc);
        last = sel.Int(0);
        return StoreResult::Ok;
    }

    static StoreResult HighestFree(sqlite3* db, const std::string& store, int& next) {
        Statement all(db, "SELECT CAST(account_no AS INTEGER) AS n FROM customer WHERE store = ?"
                           " ORDER BY n DESC");
        all.Bind(store);
        int expected = kLastAccountNo;
        int rc = all.Step();
        for (; rc == SQLITE_ROW && expected >= 1; rc = all.Step(), --expected)
            if (all.Int(0) != expected) return next = expected, StoreResult::Ok;
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Failure(db, rc);
        if (expected >= 1) return next = expected, StoreResult::Ok;
        return StoreResult::Full;
    }

    Pool pool_;
};

int InsertSamples(sqlite3* db) {
    for (int i = 0; i < kProgramCount; ++i) {
        for (const Customer& c : SampleCustomers()) {
            Statement ins(db, "INSERT INTO customer VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
            ins.Bind(std::string(ProgramName(i))).Bind(c.accountNo).Bind(c.surname).Bind(c.firstName);
            ins.Bind(c.address[0]).Bind(c.address[1]).Bind(c.address[2]).Bind(c.balance);
            if (int rc = ins.Step(); rc != SQLITE_DONE) return rc;
        }
    }
    return SQLITE_OK;
}

int SchemaVersion(sqlite3* db, int& version) {
    Statement stmt(db, "PRAGMA user_version");
    int rc = stmt.Step();
    if (rc != SQLITE_ROW) return rc;
    version = stmt.Int(0);
    return SQLITE_OK;
}

// Creates the schema and the samples once; a second process racing for the
// same new file waits for the first and then finds the schema there. An
// existing database is only read here, so that opening it does not wait for
// another process's write.
int PrepareSchema(sqlite3* db, SchemaSetup setup) {
    int version = 0;
    if (int rc = SchemaVersion(db, version); rc != SQLITE_OK || version >= kSchemaVersion) return rc;
    if (setup == SchemaSetup::Require) return SQLITE_NOTFOUND;
    if (int rc = sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr); rc != SQLITE_OK)
        return rc;
    Transaction txn(db, true);
    if (txn.Begun() != SQLITE_OK) return txn.Begun();
    if (int rc = SchemaVersion(db, version); rc != SQLITE_OK) return rc;
    if (version >= kSchemaVersion) return txn.Commit();
    if (int rc = sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr); rc != SQLITE_OK) return rc;
    if (setup == SchemaSetup::CreateWithSamples)
        if (int rc = InsertSamples(db); rc != SQLITE_OK) return rc;
    if (int rc = sqlite3_exec(db, "PRAGMA user_version = 1", nullptr, nullptr, nullptr); rc != SQLITE_OK)
        return rc;
    return txn.Commit();
}

// While another process creates the same new file, SQLite answers some of
// these steps (the switch to WAL, a read that would have to wait for the
// other's change of journal mode) with SQLITE_BUSY at once, without waiting
// through the busy handler; so the whole step is tried again until the busy
// time-out has passed.
int PrepareSchemaWithin(sqlite3* db, int busyTimeoutMs, SchemaSetup setup) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(busyTimeoutMs);
    for (;;) {
        int rc = PrepareSchema(db, setup);
        if ((rc & 0xFF) != SQLITE_BUSY || std::chrono::steady_clock::now() >= end) return rc;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

std::unique_ptr<Store> OpenSqliteStore(const std::string& path, int busyTimeoutMs,
                                       std::string& error, SchemaSetup setup) {
    if (!PrepareDatabaseFile(path, error)) return nullptr;
    sqlite3* db = nullptr;
    int rc = OpenConnection(path, busyTimeoutMs, db);
    if (rc == SQLITE_OK) rc = PrepareSchemaWithin(db, busyTimeoutMs, setup);
    if (rc != SQLITE_OK) {
        error = path + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        if (rc == SQLITE_NOTFOUND) error = path + ": " + kNoSchema;
        if ((rc & 0xFF) == SQLITE_BUSY) error = path + ": the database is locked";
        sqlite3_close(db);
        return nullptr;
    }
    return std::make_unique<SqliteStore>(db, path, busyTimeoutMs);
}

}  // namespace programs
