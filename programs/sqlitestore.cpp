// The SQLite backend: one table of customers keyed by store and account
// number, WAL mode so that several processes share the file, every
// operation one transaction, SQL only with bound parameters.
#include "programs/dbfile.h"
#include "programs/idleconnections.h"
#include "programs/names.h"
#include "programs/sqliteaudit.h"
#include "programs/store.h"
#include "programs/writerturn.h"
#include "commarea/commarea.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace programs {
namespace {

// 1: the tables; 2: the counter row of each store is authoritative; 3: the
// audit trail.
constexpr int kSchemaVersion = 3;
constexpr int kLastAccountNo = 99999;

const char kSchema[] = "CREATE TABLE customer ("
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

// One connection and the statements prepared on it, kept for the
// connection's life and reset after each use: preparing them afresh for
// every request cost more than running them. A connection is used by one
// thread at a time (the pool lends it), so its statements need no lock.
class Connection {
public:
    Connection() = default;
    ~Connection() {
        for (auto& [sql, stmt] : prepared_) sqlite3_finalize(stmt);
        sqlite3_close(db_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    int Open(const std::string& path) {
        return sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                               nullptr);
    }
    // The connection itself, for SQLite's own calls.
    operator sqlite3*() const { return db_; }

    // The statement of sql (a constant, so its address names it), prepared
    // on first use.
    int Prepared(const char* sql, sqlite3_stmt*& stmt) {
        auto it = prepared_.find(sql);
        if (it != prepared_.end()) return stmt = it->second, SQLITE_OK;
        int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
        if (rc == SQLITE_OK) prepared_.emplace(sql, stmt);
        return rc;
    }

private:
    sqlite3* db_ = nullptr;
    std::unordered_map<const char*, sqlite3_stmt*> prepared_;
};

// Ends one use of a kept statement: reset and unbound. A statement whose
// preparation failed is null, which sqlite3_clear_bindings does not take.
void Release(sqlite3_stmt* stmt) {
    if (!stmt) return;
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
}

// One use of a prepared statement; text parameters are bound, never
// spliced in. Reset and unbound when the use ends, so that it holds no
// read transaction open and keeps no values.
class Statement {
public:
    Statement(Connection& db, const char* sql) { rc_ = db.Prepared(sql, stmt_); }
    ~Statement() { Release(stmt_); }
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

// Runs a statement without parameters or rows; SQLITE_OK when it did.
int Run(Connection& db, const char* sql) {
    int rc = Statement(db, sql).Step();
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Appends a change's audit row within its transaction, on the statement
// prepared once per connection.
int AppendAudit(Connection& db, const AuditEntry& entry) {
    sqlite3_stmt* stmt = nullptr;
    int rc = db.Prepared(kSqliteAuditInsert, stmt);
    if (rc == SQLITE_OK) rc = BindSqliteAudit(stmt, entry);
    if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
    Release(stmt);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// A transaction that rolls back unless committed.
class Transaction {
public:
    Transaction(Connection& db, bool write) : db_(db) {
        rc_ = Run(db, write ? "BEGIN IMMEDIATE" : "BEGIN");
    }
    ~Transaction() {
        if (rc_ == SQLITE_OK && !committed_) Run(db_, "ROLLBACK");
    }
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

std::string FormatAccountNo(int n) {
    char sz[12];
    std::snprintf(sz, sizeof sz, "%05d", n);
    return sz;
}

// WAL mode stays with the file once set, so only the first connection of a
// store sets it; the others open without touching any lock. Null, with the
// SQLite result code in rc, when it cannot be opened.
std::unique_ptr<Connection> OpenConnection(const std::string& path, int busyTimeoutMs, int& rc) {
    auto db = std::make_unique<Connection>();
    rc = db->Open(path);
    if (rc != SQLITE_OK) return nullptr;
    sqlite3_busy_timeout(*db, busyTimeoutMs);
    return db;
}

// Connections are lent one per operation, so that requests on several
// worker threads run side by side; a writer waiting for a lock holds up
// no reader. Each thread mostly gets back its own.
class Pool {
public:
    Pool(std::string path, int busyTimeoutMs) : path_(std::move(path)), busyMs_(busyTimeoutMs) {}
    void Give(std::unique_ptr<Connection> db) { idle_.Give(std::move(db)); }
    // How long an operation may wait for a lock: until its bounds' moment,
    // or the store's own busy time-out when it has none.
    int BusyMsWithin(const Bounds& bounds) const {
        if (bounds.lockUntil == std::chrono::steady_clock::time_point::max()) return busyMs_;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            bounds.lockUntil - std::chrono::steady_clock::now());
        return static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
    }
    // The moment until which an operation may wait for a lock.
    std::chrono::steady_clock::time_point LockDeadline(const Bounds& bounds) const {
        if (bounds.lockUntil != std::chrono::steady_clock::time_point::max())
            return bounds.lockUntil;
        return std::chrono::steady_clock::now() + std::chrono::milliseconds(busyMs_);
    }
    // A new connection of the caller's own, or null with the SQLite result
    // code in rc.
    std::unique_ptr<Connection> Fresh(int& rc) const { return OpenConnection(path_, busyMs_, rc); }
    // An idle connection or a new one, or null with the SQLite result code
    // in rc.
    std::unique_ptr<Connection> Take(int& rc) {
        if (std::unique_ptr<Connection> db; idle_.Take(db)) return db;
        return OpenConnection(path_, busyMs_, rc);
    }

private:
    std::string path_;
    int busyMs_;
    IdleConnections<std::unique_ptr<Connection>> idle_;
};

// A connection lent for one operation, its lock wait set by the bounds.
class Lease {
public:
    Lease(Pool& pool, const Bounds& bounds) : pool_(pool) {
        db_ = pool.Take(rc_);
        if (db_) sqlite3_busy_timeout(*db_, pool.BusyMsWithin(bounds));
    }
    ~Lease() {
        if (db_) pool_.Give(std::move(db_));
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Connection* db() const { return db_.get(); }
    int rc() const { return rc_; }

private:
    Pool& pool_;
    std::unique_ptr<Connection> db_;
    int rc_ = SQLITE_OK;
};

class SqliteStore final : public Store {
public:
    SqliteStore(std::unique_ptr<Connection> first, const std::string& path, int busyTimeoutMs)
        : pool_(path, busyTimeoutMs) {
        pool_.Give(std::move(first));
    }

    StoreResult Create(const std::string& store, Customer& c, const Caller& caller,
                       const Bounds& bounds) override {
        return Write(bounds, [&](Connection& db, Transaction& txn) {
            if (StoreResult r = FindSurname(db, store, c.surname); r != StoreResult::NotFound)
                return r == StoreResult::Ok ? StoreResult::Duplicate : r;
            int next = 0;
            if (StoreResult r = NextAccountNo(db, store, next); r != StoreResult::Ok) return r;
            c.accountNo = FormatAccountNo(next);
            Statement ins(db, "INSERT INTO customer VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
            ins.Bind(store).Bind(c.accountNo).Bind(c.surname).Bind(c.firstName);
            ins.Bind(c.address[0]).Bind(c.address[1]).Bind(c.address[2]).Bind(c.balance);
            if (int rc = ins.Step(); rc != SQLITE_DONE) return Failure(db, rc);
            AuditEntry entry =
                NewAuditEntry(caller, store, COMM_REQ_CREATE, c.accountNo, c.surname);
            entry.after = c;
            if (int rc = AppendAudit(db, entry); rc != SQLITE_OK) return Failure(db, rc);
            return Committed(db, txn, bounds);
        });
    }

    StoreResult Read(const std::string& store, const std::string& surname, Customer& out,
                     const Bounds& bounds) override {
        Lease lease(pool_, bounds);
        if (!lease.db()) return Failure(nullptr, lease.rc());
        Connection& db = *lease.db();
        // The admission's lookup and the read share one read transaction:
        // one snapshot, and the read lock taken and released once instead
        // of twice. Alone, the read is a transaction of its own: it reads
        // one snapshot, ended when the statement is reset.
        std::optional<Transaction> txn;
        if (bounds.admission) txn.emplace(db, false);
        if (txn && txn->Begun() != SQLITE_OK) return Failure(db, txn->Begun());
        if (StoreResult r = Admit(db, bounds); r != StoreResult::Ok) return r;
        Statement sel(
            db, "SELECT account_no, surname, first_name, address1, address2, address3, balance"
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
        return StoreResult::Ok;
    }

    StoreResult Update(const std::string& store, const Customer& c, const Caller& caller,
                       const Bounds& bounds) override {
        return Write(bounds, [&](Connection& db, Transaction& txn) {
            AuditEntry entry =
                NewAuditEntry(caller, store, COMM_REQ_UPDATE, c.accountNo, c.surname);
            if (StoreResult r = Before(db, entry); r != StoreResult::Ok) return r;
            Statement upd(
                db, "UPDATE customer SET first_name = ?, address1 = ?, address2 = ?, address3 = ?,"
                    " balance = ? WHERE store = ? AND account_no = ? AND surname = ?");
            upd.Bind(c.firstName).Bind(c.address[0]).Bind(c.address[1]).Bind(c.address[2]);
            upd.Bind(c.balance).Bind(store).Bind(c.accountNo).Bind(c.surname);
            entry.after = c;
            return ChangedOne(db, upd, entry, txn, bounds);
        });
    }

    StoreResult Delete(const std::string& store, const std::string& accountNo,
                       const std::string& surname, const Caller& caller,
                       const Bounds& bounds) override {
        return Write(bounds, [&](Connection& db, Transaction& txn) {
            AuditEntry entry = NewAuditEntry(caller, store, COMM_REQ_DELETE, accountNo, surname);
            if (StoreResult r = Before(db, entry); r != StoreResult::Ok) return r;
            Statement del(
                db, "DELETE FROM customer WHERE store = ? AND account_no = ? AND surname = ?");
            del.Bind(store).Bind(accountNo).Bind(surname);
            return ChangedOne(db, del, entry, txn, bounds);
        });
    }

    // A fresh connection, not a pooled one: those keep the file they opened
    // even when it has been moved or removed since. Not logged: the health
    // service says when the answer changes, and it asks every second.
    bool AdmitsWithin() const override { return true; }

    StoreResult Check() override {
        int rc = SQLITE_OK;
        std::unique_ptr<Connection> db = pool_.Fresh(rc);
        if (!db) return StoreResult::Failed;
        Statement sel(*db, "SELECT count(*) FROM account_counter");
        return sel.Step() == SQLITE_ROW ? StoreResult::Ok : StoreResult::Failed;
    }

private:
    // Another writer of this process held its turn past the bounds.
    // Runs one change: the writers' turn, a pooled connection and BEGIN
    // IMMEDIATE, each bounded by the request's deadline; change does the
    // rest and commits.
    template <class Change> StoreResult Write(const Bounds& bounds, Change change) {
        std::unique_lock turn(writers_, std::defer_lock);
        if (!turn.try_lock_until(pool_.LockDeadline(bounds))) return WriterBusy();
        Lease lease(pool_, bounds);
        if (!lease.db()) return Failure(nullptr, lease.rc());
        Connection& db = *lease.db();
        Transaction txn(db, true);
        if (txn.Begun() != SQLITE_OK) return Failure(db, txn.Begun());
        if (StoreResult r = Admit(db, bounds); r != StoreResult::Ok) return r;
        return change(db, txn);
    }

    // The bounds' admission, asked with the caller's stored hash read on
    // the operation's own connection (in a change, within its transaction).
    static StoreResult Admit(Connection& db, const Bounds& bounds) {
        const Admission* admission = bounds.admission;
        if (!admission) return StoreResult::Ok;
        Statement sel(db, "SELECT hash FROM velm_user WHERE userid = ?");
        sel.Bind(admission->userid);
        int rc = sel.Step();
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Failure(db, rc);
        std::string hash = rc == SQLITE_ROW ? sel.Text(0) : "";
        bool admitted = admission->admit(rc == SQLITE_ROW ? &hash : nullptr);
        return admitted ? StoreResult::Ok : StoreResult::NotAdmitted;
    }

    static StoreResult WriterBusy() {
        std::fprintf(stderr, "pelmic: record database failure: database is locked"
                             " (by another change of this process)\n");
        return StoreResult::Busy;
    }

    // Commits unless the bounds say no at the last moment; then the
    // transaction rolls back as it goes out of scope.
    static StoreResult Committed(Connection& db, Transaction& txn, const Bounds& bounds) {
        if (bounds.mayCommit && !bounds.mayCommit()) return StoreResult::Late;
        int rc = txn.Commit();
        return rc == SQLITE_OK ? StoreResult::Ok : Failure(db, rc);
    }

    static StoreResult ChangedOne(Connection& db, Statement& stmt, const AuditEntry& entry,
                                  Transaction& txn, const Bounds& bounds) {
        if (int rc = stmt.Step(); rc != SQLITE_DONE) return Failure(db, rc);
        if (sqlite3_changes(db) == 0) return StoreResult::NotFound;
        if (int rc = AppendAudit(db, entry); rc != SQLITE_OK) return Failure(db, rc);
        return Committed(db, txn, bounds);
    }

    // The record's fields as the change finds them, read in its transaction.
    static StoreResult Before(Connection& db, AuditEntry& entry) {
        Statement sel(db, "SELECT first_name, address1, address2, address3, balance FROM customer"
                          " WHERE store = ? AND account_no = ? AND surname = ?");
        sel.Bind(entry.program).Bind(entry.accountNo).Bind(entry.surname);
        int rc = sel.Step();
        if (rc == SQLITE_DONE) return StoreResult::NotFound;
        if (rc != SQLITE_ROW) return Failure(db, rc);
        Customer& c = entry.before.emplace();
        c.accountNo = entry.accountNo;
        c.surname = entry.surname;
        c.firstName = sel.Text(0);
        for (int i = 0; i < 3; ++i) c.address[i] = sel.Text(1 + i);
        c.balance = sel.Int(4);
        return StoreResult::Ok;
    }

    static StoreResult FindSurname(Connection& db, const std::string& store,
                                   const std::string& surname) {
        Statement sel(db, "SELECT 1 FROM customer WHERE store = ? AND surname = ?");
        sel.Bind(store).Bind(surname);
        int rc = sel.Step();
        if (rc == SQLITE_ROW) return StoreResult::Ok;
        return rc == SQLITE_DONE ? StoreResult::NotFound : Failure(db, rc);
    }

    // One above the last number this store handed out, so that a deleted
    // record's number is not given to a new customer; once 99999 has been
    // handed out, the highest free number.
    static StoreResult NextAccountNo(Connection& db, const std::string& store, int& next) {
        int last = 0;
        if (StoreResult r = LastAccountNo(db, store, last); r != StoreResult::Ok) return r;
        if (last < kLastAccountNo)
            next = last + 1;
        else if (StoreResult r = HighestFree(db, store, next); r != StoreResult::Ok)
            return r;
        Statement put(db, "INSERT OR REPLACE INTO account_counter VALUES (?, ?)");
        put.Bind(store).Bind(next > last ? next : last);
        int rc = put.Step();
        return rc == SQLITE_DONE ? StoreResult::Ok : Failure(db, rc);
    }

    // The counter row alone: it holds the last number handed out.
    static StoreResult LastAccountNo(Connection& db, const std::string& store, int& last) {
        Statement sel(db, "SELECT coalesce((SELECT last FROM account_counter WHERE store = ?), 0)");
        sel.Bind(store);
        int rc = sel.Step();
        if (rc != SQLITE_ROW) return Failure(db, rc);
        last = sel.Int(0);
        return StoreResult::Ok;
    }

    static StoreResult HighestFree(Connection& db, const std::string& store, int& next) {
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
    // Writers of this process take turns before BEGIN IMMEDIATE: several
    // asking SQLite for its one write lock at once fell into its busy
    // handler's sleeps, while a turn passes on the moment the writer before
    // ends. Readers take no turn. The wait is bounded as the lock's is.
    WriterTurn writers_;
};

int InsertSamples(Connection& db) {
    for (int i = 0; i < kProgramCount; ++i) {
        for (const Customer& c : SampleCustomers()) {
            Statement ins(db, "INSERT INTO customer VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
            ins.Bind(std::string(ProgramName(i)))
                .Bind(c.accountNo)
                .Bind(c.surname)
                .Bind(c.firstName);
            ins.Bind(c.address[0]).Bind(c.address[1]).Bind(c.address[2]).Bind(c.balance);
            if (int rc = ins.Step(); rc != SQLITE_DONE) return rc;
        }
    }
    return SQLITE_OK;
}

int SchemaVersion(Connection& db, int& version) {
    Statement stmt(db, "PRAGMA user_version");
    int rc = stmt.Step();
    if (rc != SQLITE_ROW) return rc;
    version = stmt.Int(0);
    return SQLITE_OK;
}

// The schema itself, and the sample customers unless the setup leaves the
// stores empty.
int CreateTables(Connection& db, SchemaSetup setup) {
    if (int rc = sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr); rc != SQLITE_OK) return rc;
    return setup == SchemaSetup::CreateWithSamples ? InsertSamples(db) : SQLITE_OK;
}

// Each store's counter becomes the highest number it holds or has handed
// out: version 1 kept no counter row for the samples and read the highest
// record alongside the counter on every create.
int CountersFromRecords(Connection& db, SchemaSetup) {
    return sqlite3_exec(db,
                        "INSERT OR REPLACE INTO account_counter (store, last)"
                        " SELECT store, max(n) FROM ("
                        "  SELECT store, CAST(account_no AS INTEGER) AS n FROM customer"
                        "  UNION ALL SELECT store, last FROM account_counter)"
                        " GROUP BY store",
                        nullptr, nullptr, nullptr);
}

// The steps from one schema version to the next, in order: a new database
// takes all of them, an older file those above its version, all in one
// transaction.
int CreateAudit(Connection& db, SchemaSetup) { return CreateSqliteAuditTable(db); }

using Migration = int (*)(Connection&, SchemaSetup);
constexpr Migration kMigrations[kSchemaVersion] = {CreateTables, CountersFromRecords, CreateAudit};

int Migrate(Connection& db, int from, SchemaSetup setup) {
    for (int v = from; v < kSchemaVersion; ++v)
        if (int rc = kMigrations[v](db, setup); rc != SQLITE_OK) return rc;
    std::string pragma = "PRAGMA user_version = " + std::to_string(kSchemaVersion);
    return sqlite3_exec(db, pragma.c_str(), nullptr, nullptr, nullptr);
}

// Creates or migrates the schema once; a second process racing for the
// same file waits for the first and then finds the schema there. A current
// database is only read here, so that opening it does not wait for another
// process's write. Require refuses a file without any schema, and upgrades
// an older one like the others.
int PrepareSchema(Connection& db, SchemaSetup setup) {
    int version = 0;
    if (int rc = SchemaVersion(db, version); rc != SQLITE_OK || version >= kSchemaVersion)
        return rc;
    if (setup == SchemaSetup::Require && version == 0) return SQLITE_NOTFOUND;
    if (int rc = sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
        rc != SQLITE_OK)
        return rc;
    Transaction txn(db, true);
    if (txn.Begun() != SQLITE_OK) return txn.Begun();
    if (int rc = SchemaVersion(db, version); rc != SQLITE_OK) return rc;
    if (version >= kSchemaVersion) return txn.Commit();
    if (int rc = Migrate(db, version, setup); rc != SQLITE_OK) return rc;
    return txn.Commit();
}

// While another process creates the same new file, SQLite answers some of
// these steps (the switch to WAL, a read that would have to wait for the
// other's change of journal mode) with SQLITE_BUSY at once, without waiting
// through the busy handler; so the whole step is tried again until the busy
// time-out has passed.
int PrepareSchemaWithin(Connection& db, int busyTimeoutMs, SchemaSetup setup) {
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
    // SQLite's memory statistics take one process-wide lock on every
    // allocation, which many requests at once contend for; nothing here
    // reads them. Only possible before SQLite's first use in the process
    // (later it is refused and changes nothing).
    static std::once_flag noMemoryStatistics;
    std::call_once(noMemoryStatistics, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
    if (!PrepareDatabaseFile(path, error)) return nullptr;
    int rc = SQLITE_OK;
    std::unique_ptr<Connection> db = OpenConnection(path, busyTimeoutMs, rc);
    if (db) rc = PrepareSchemaWithin(*db, busyTimeoutMs, setup);
    if (rc != SQLITE_OK) {
        error = path + ": " + (db ? sqlite3_errmsg(*db) : sqlite3_errstr(rc));
        if (rc == SQLITE_NOTFOUND) error = path + ": " + kNoSchema;
        if ((rc & 0xFF) == SQLITE_BUSY) error = path + ": the database is locked";
        return nullptr;
    }
    return std::make_unique<SqliteStore>(std::move(db), path, busyTimeoutMs);
}

}  // namespace programs
