// The SQLite backend: one table of customers keyed by store and account
// number, WAL mode so that several processes share the file, every
// operation one transaction, SQL only with bound parameters.
#include "commarea/commarea.h"
#include "programs/store.h"
#include "stores/idleconnections.h"
#include "stores/sqlite/audit.h"
#include "stores/sqlite/columns.h"
#include "stores/sqlite/db.h"
#include "stores/sqlite/dbfile.h"
#include "stores/sqlite/requestindex.h"
#include "stores/sqlite/schema.h"
#include "stores/sqlite/sqlite.h"
#include "stores/sqlite/writergroup.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace stores {
namespace sqlite {
namespace {

using programs::Admission;
using programs::AuditEntry;
using programs::Bounds;
using programs::Caller;
using programs::Customer;
using programs::NewAuditEntry;
using programs::StoreResult;

constexpr int kLastAccountNo = 99999;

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
// after the failing call. A key taken is the answer to the request (the
// surname is taken); anything else, another constraint too (a trigger's
// abort, a check), is a failure whose reason is logged.
StoreResult Failure(sqlite3* db, int rc) {
    int sysErr = SystemError(db, rc, errno);
    int primary = rc & 0xFF;
    int extended = db ? sqlite3_extended_errcode(db) : rc;
    if (primary == SQLITE_CONSTRAINT &&
        (extended == SQLITE_CONSTRAINT_UNIQUE || extended == SQLITE_CONSTRAINT_PRIMARYKEY))
        return StoreResult::Duplicate;
    LogFailure(db, rc, sysErr);
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) return StoreResult::Busy;
    if (NoRoom(rc, sysErr)) return StoreResult::DiskFull;
    return StoreResult::Failed;
}

// Appends a change's audit row within its transaction, on the statement
// prepared once per connection.
int AppendAudit(Connection& db, const AuditEntry& entry) {
    Statement ins(db, SqliteAuditInsertSql());
    if (ins.rc() != SQLITE_OK) return ins.rc();
    if (int rc = BindSqliteAudit(ins.Get(), entry); rc != SQLITE_OK) return rc;
    return ins.Run() == SQLITE_DONE ? SQLITE_OK : ins.rc();
}

// The statements of the records, written once from the columns; each
// text's address names its statement kept on every connection.
const char* InsertSql() {
    static const std::string sql = "INSERT INTO customer (" + std::string(kKeyColumns) + ", " +
                                   FieldColumns() + ") VALUES (" +
                                   Placeholders(kKeyCount + kFieldCount) + ")";
    return sql.c_str();
}

const char* ReadSql() {
    static const std::string sql = "SELECT account_no, surname, " + FieldColumns() +
                                   " FROM customer WHERE store = ? AND surname = ?";
    return sql.c_str();
}

// With expected, only while the record holds the balance bound last.
const char* UpdateSql(bool expected) {
    static const std::string sql = "UPDATE customer SET " + FieldAssignments() +
                                   " WHERE store = ? AND account_no = ? AND surname = ?";
    static const std::string checked = sql + " AND balance = ?";
    return expected ? checked.c_str() : sql.c_str();
}

// The fields as a change finds them.
const char* BeforeSql() {
    static const std::string sql =
        "SELECT " + FieldColumns() +
        " FROM customer WHERE store = ? AND account_no = ? AND surname = ?";
    return sql.c_str();
}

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

class SqliteStore final : public programs::Store {
public:
    SqliteStore(std::unique_ptr<Connection> first, const std::string& path, int busyTimeoutMs)
        : pool_(path, busyTimeoutMs) {
        pool_.Give(std::move(first));
    }

    StoreResult Create(const std::string& store, Customer& c, const Caller& caller,
                       const Bounds& bounds) override {
        return Write(bounds, [&](Connection& db) {
            if (StoreResult r = FindSurname(db, store, c.surname); r != StoreResult::NotFound)
                return r == StoreResult::Ok ? StoreResult::Duplicate : r;
            int next = 0;
            if (StoreResult r = NextAccountNo(db, store, next); r != StoreResult::Ok) return r;
            c.accountNo = FormatAccountNo(next);
            Statement ins(db, InsertSql());
            BindRecord(ins, store, c);
            if (int rc = ins.Step(); rc != SQLITE_DONE) return Failure(db, rc);
            AuditEntry entry =
                NewAuditEntry(caller, store, COMM_REQ_CREATE, c.accountNo, c.surname);
            entry.after = c;
            if (int rc = AppendAudit(db, entry); rc != SQLITE_OK) return Failure(db, rc);
            return Ready(db, bounds);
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
        Statement sel(db, ReadSql());
        sel.Bind(store).Bind(surname);
        int rc = sel.Step();
        if (rc == SQLITE_DONE) return StoreResult::NotFound;
        if (rc != SQLITE_ROW) return Failure(db, rc);
        out.accountNo = sel.Text(0);
        out.surname = sel.Text(1);
        ReadFields(sel, 2, out);
        return StoreResult::Ok;
    }

    StoreResult Update(const std::string& store, const Customer& c, const Caller& caller,
                       const Bounds& bounds) override {
        return Write(bounds, [&](Connection& db) {
            AuditEntry entry =
                NewAuditEntry(caller, store, COMM_REQ_UPDATE, c.accountNo, c.surname);
            if (StoreResult r = Before(db, entry); r != StoreResult::Ok) return r;
            // An expected balance is checked by the change itself: a record
            // that holds another is left as it is.
            const std::optional<int>& expected = bounds.expectedBalance;
            Statement upd(db, UpdateSql(expected.has_value()));
            BindFields(upd, c);
            upd.Bind(store).Bind(c.accountNo).Bind(c.surname);
            if (expected) upd.Bind(*expected);
            entry.after = c;
            StoreResult result = ChangedOne(db, upd, entry, bounds);
            // The record is there (Before found it): no row changed is
            // another balance than the expected one.
            return result == StoreResult::NotFound && expected ? StoreResult::Conflict : result;
        });
    }

    StoreResult Delete(const std::string& store, const std::string& accountNo,
                       const std::string& surname, const Caller& caller,
                       const Bounds& bounds) override {
        return Write(bounds, [&](Connection& db) {
            AuditEntry entry = NewAuditEntry(caller, store, COMM_REQ_DELETE, accountNo, surname);
            if (StoreResult r = Before(db, entry); r != StoreResult::Ok) return r;
            if (StoreResult r = Release(db, store, accountNo); r != StoreResult::Ok) return r;
            Statement del(
                db, "DELETE FROM customer WHERE store = ? AND account_no = ? AND surname = ?");
            del.Bind(store).Bind(accountNo).Bind(surname);
            return ChangedOne(db, del, entry, bounds);
        });
    }

    // A fresh connection, not a pooled one: those keep the file they opened
    // even when it has been moved or removed since. Not logged: the health
    // service says when the answer changes, and it asks every second.
    bool AdmitsWithin() const override { return true; }

    int ForgetRequests(std::chrono::system_clock::time_point before, int batch) override {
        auto us = std::chrono::duration_cast<std::chrono::microseconds>(before.time_since_epoch());
        int forgotten = -1;
        StoreResult result = Write({}, [&](Connection& db) {
            // The oldest batch rows, of those the ones old enough: a row
            // is appended as its change commits, so the oldest come first.
            Statement del(db, "DELETE FROM request_memory WHERE seq IN (SELECT seq FROM"
                              " (SELECT seq, at_us FROM request_memory ORDER BY seq LIMIT ?2)"
                              " WHERE at_us < ?1)");
            del.Bind(static_cast<int64_t>(us.count())).Bind(batch);
            if (int rc = del.Run(); rc != SQLITE_DONE) return Failure(db, rc);
            forgotten = sqlite3_changes(db);
            return StoreResult::Ok;
        });
        return result == StoreResult::Ok ? forgotten : -1;
    }

    StoreResult Check() override {
        int rc = SQLITE_OK;
        std::unique_ptr<Connection> db = pool_.Fresh(rc);
        if (!db) return StoreResult::Failed;
        Statement sel(*db, "SELECT count(*) FROM account_counter");
        return sel.Step() == SQLITE_ROW ? StoreResult::Ok : StoreResult::Failed;
    }

private:
    // One change on its way to a group: what it runs, until when it may
    // wait for the write lock, and its answer.
    struct Change : GroupMember {
        std::function<StoreResult(Connection&)> apply;
        std::chrono::steady_clock::time_point lockUntil;
        StoreResult result = StoreResult::Failed;
    };

    // Runs one change within its bounds in the next group of this
    // process's writers: the caller's admission and the request id looked
    // up first, then change, which ends with Ready and leaves the commit
    // to the group.
    template <class Apply> StoreResult Write(const Bounds& bounds, Apply change) {
        Change c;
        c.lockUntil = pool_.LockDeadline(bounds);
        c.apply = [&](Connection& db) {
            if (StoreResult r = Admit(db, bounds); r != StoreResult::Ok) return r;
            if (StoreResult r = Remembered(db, bounds); r != StoreResult::NotFound) return r;
            return change(db);
        };
        auto run = [this](const std::vector<GroupMember*>& group) { RunGroup(group); };
        if (!writers_.Join(c, c.lockUntil, run)) return WriterBusy();
        return c.result;
    }

    // Runs a group's changes on one connection until each has its answer.
    void RunGroup(const std::vector<GroupMember*>& members) {
        std::vector<Change*> pending;
        for (GroupMember* m : members) pending.push_back(static_cast<Change*>(m));
        int rc = SQLITE_OK;
        std::unique_ptr<Connection> db = pool_.Take(rc);
        if (!db) return Answer(pending, Failure(nullptr, rc));
        while (!pending.empty()) pending = RunRound(*db, std::move(pending));
        pool_.Give(std::move(db));
    }

    static void Answer(const std::vector<Change*>& changes, StoreResult result) {
        for (Change* c : changes) c->result = result;
    }

    // An answer read from what the store holds, or a change done: true
    // only if the transaction it was made in commits.
    static bool HangsOnTheCommit(StoreResult r) {
        return r == StoreResult::Ok || r == StoreResult::NotFound || r == StoreResult::Duplicate ||
               r == StoreResult::Full || r == StoreResult::Conflict || r == StoreResult::Repeated;
    }

    // Runs the changes in one transaction and commits it once, each change
    // standing or falling alone within it (a savepoint each, when there are
    // several). The changes to run again in a new transaction: those whose
    // answer hung on this one when it did not commit, and those not run.
    std::vector<Change*> RunRound(Connection& db, std::vector<Change*> pending) {
        if (!Begin(db, pending)) return {};
        if (int rc = requests_.CatchUp(db); rc != SQLITE_OK) {
            Answer(pending, Failure(db, rc));
            Rollback(db);
            return {};
        }
        bool alone = pending.size() == 1;
        std::vector<Change*> ran;
        for (size_t i = 0; i < pending.size(); ++i) {
            Change& c = *pending[i];
            if (int rc = alone ? SQLITE_OK : Run(db, "SAVEPOINT change"); rc != SQLITE_OK) {
                c.result = Failure(db, rc);
                continue;
            }
            size_t remembered = requests_.Mark();
            c.result = c.apply(db);
            // A change not done keeps no request id: alone, its whole
            // transaction is rolled back below.
            if (c.result != StoreResult::Ok) requests_.Undo(remembered);
            bool undone =
                alone || c.result == StoreResult::Ok || Run(db, "ROLLBACK TO change") == SQLITE_OK;
            if (sqlite3_get_autocommit(db) || !undone ||
                (!alone && Run(db, "RELEASE change") != SQLITE_OK)) {
                // The transaction is lost, or would keep what c left:
                // nothing of it commits.
                Rollback(db);
                if (c.result == StoreResult::Ok) c.result = StoreResult::Failed;
                return Again(ran, pending.begin() + static_cast<long>(i) + 1, pending.end());
            }
            ran.push_back(&c);
        }
        bool changed = std::any_of(ran.begin(), ran.end(),
                                   [](Change* c) { return c->result == StoreResult::Ok; });
        if (!changed) {
            Rollback(db);
            return {};
        }
        if (int rc = Run(db, "COMMIT"); rc != SQLITE_OK) {
            StoreResult failed = Failure(db, rc);
            Rollback(db);
            std::vector<Change*> again;
            for (Change* c : ran) {
                if (c->result == StoreResult::Ok)
                    c->result = failed;
                else if (HangsOnTheCommit(c->result))
                    again.push_back(c);
            }
            return again;
        }
        requests_.Committed();
        return {};
    }

    // Ends the writers' transaction without keeping anything of it, the
    // request ids it remembered too; one SQLite has rolled back already is
    // not rolled back again.
    void Rollback(Connection& db) {
        requests_.Discard();
        if (!sqlite3_get_autocommit(db)) Run(db, "ROLLBACK");
    }

    // What a transaction that ended without committing leaves to run
    // again: the changes in it whose answer hung on it, and those after.
    static std::vector<Change*> Again(const std::vector<Change*>& ran,
                                      std::vector<Change*>::const_iterator next,
                                      std::vector<Change*>::const_iterator end) {
        std::vector<Change*> again;
        for (Change* c : ran)
            if (HangsOnTheCommit(c->result)) again.push_back(c);
        again.insert(again.end(), next, end);
        return again;
    }

    // Lets the changes from first on go with their answers, before their
    // group ends, and leaves them out of pending.
    void Let(std::vector<Change*>::iterator first, std::vector<Change*>& pending) {
        for (auto c = first; c != pending.end(); ++c) writers_.Release(*c);
        pending.erase(first, pending.end());
    }

    // BEGIN IMMEDIATE, waiting for another process's lock no longer than
    // the earliest bounds of the changes. When a change's bounds pass, it
    // is answered busy then, and the others go back to wait for a group
    // one of them leads (the one leading may be among those answered, and
    // would hold their answers until its group ends). False when no change
    // is left to run here.
    bool Begin(Connection& db, std::vector<Change*>& pending) {
        int busy = SQLITE_OK;  // the last BEGIN's answer, once it was locked
        for (;;) {
            auto now = std::chrono::steady_clock::now();
            auto ended = std::stable_partition(pending.begin(), pending.end(),
                                               [&](Change* c) { return c->lockUntil > now; });
            if (ended != pending.end()) {
                StoreResult locked = busy != SQLITE_OK ? Failure(db, busy) : StoreResult::Busy;
                for (auto c = ended; c != pending.end(); ++c)
                    (*c)->result = busy != SQLITE_OK ? locked : WriterBusy();
                Let(ended, pending);
                writers_.Requeue(pending);
                pending.clear();
                return false;
            }
            auto earliest =
                (*std::min_element(pending.begin(), pending.end(), [](Change* a, Change* b) {
                    return a->lockUntil < b->lockUntil;
                }))->lockUntil;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(earliest - now);
            sqlite3_busy_timeout(db,
                                 static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX)));
            int rc = Run(db, "BEGIN IMMEDIATE");
            if (rc == SQLITE_OK) return true;
            if ((rc & 0xFF) != SQLITE_BUSY) return Answer(pending, Failure(db, rc)), false;
            busy = rc;
            // SQLite may say busy without waiting.
            if (std::chrono::steady_clock::now() < earliest)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // The reply of a change whose request id is remembered (Repeated),
    // NotFound when it is new, within the change's transaction: the write
    // lock it holds orders it after any other sending of the same request.
    StoreResult Remembered(Connection& db, const Bounds& bounds) {
        if (!bounds.once) return StoreResult::NotFound;
        const std::string& id = bounds.once->requestId;
        std::optional<RequestIndex::Key> key = RequestIndex::KeyOf(id);
        if (!key) return RememberedUnindexed(db, *bounds.once);
        std::optional<int64_t> seq = requests_.Find(*key);
        if (!seq) return StoreResult::NotFound;
        Statement sel(db, "SELECT id, reply FROM request_memory WHERE seq = ?");
        sel.Bind(*seq);
        int rc = sel.Step();
        if (rc == SQLITE_DONE) return StoreResult::NotFound;  // forgotten since
        if (rc != SQLITE_ROW) return Failure(db, rc);
        if (sel.Blob(0) != id) return StoreResult::NotFound;
        bounds.once->remembered = sel.Blob(1);
        return StoreResult::Repeated;
    }

    // The same for an id of a length the index does not hold, which no
    // record server sends: found by reading the table through.
    static StoreResult RememberedUnindexed(Connection& db, programs::Once& once) {
        Statement sel(db, "SELECT reply FROM request_memory WHERE id = ?");
        sel.BindBlob(once.requestId);
        int rc = sel.Step();
        if (rc == SQLITE_DONE) return StoreResult::NotFound;
        if (rc != SQLITE_ROW) return Failure(db, rc);
        once.remembered = sel.Blob(0);
        return StoreResult::Repeated;
    }

    // The change's request id and its reply, in the change's transaction.
    int Remember(Connection& db, const Bounds& bounds) {
        if (!bounds.once) return SQLITE_OK;
        auto now = std::chrono::system_clock::now().time_since_epoch();
        Statement ins(db, "INSERT INTO request_memory (id, reply, at_us) VALUES (?, ?, ?)");
        ins.BindBlob(bounds.once->requestId).BindBlob(bounds.once->reply());
        ins.Bind(static_cast<int64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(now).count()));
        if (ins.Run() != SQLITE_DONE) return ins.rc();
        if (auto key = RequestIndex::KeyOf(bounds.once->requestId))
            requests_.Wrote(*key, sqlite3_last_insert_rowid(db));
        return SQLITE_OK;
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

    // A change's last steps before its group commits: its request id
    // remembered, and the bounds' last word. Late: it is undone alone.
    StoreResult Ready(Connection& db, const Bounds& bounds) {
        if (int rc = Remember(db, bounds); rc != SQLITE_OK) return Failure(db, rc);
        if (bounds.mayCommit && !bounds.mayCommit()) return StoreResult::Late;
        return StoreResult::Ok;
    }

    StoreResult ChangedOne(Connection& db, Statement& stmt, const AuditEntry& entry,
                           const Bounds& bounds) {
        if (int rc = stmt.Step(); rc != SQLITE_DONE) return Failure(db, rc);
        if (sqlite3_changes(db) == 0) return StoreResult::NotFound;
        if (int rc = AppendAudit(db, entry); rc != SQLITE_OK) return Failure(db, rc);
        return Ready(db, bounds);
    }

    // The record's fields as the change finds them, read in its transaction.
    static StoreResult Before(Connection& db, AuditEntry& entry) {
        Statement sel(db, BeforeSql());
        sel.Bind(entry.program).Bind(entry.accountNo).Bind(entry.surname);
        int rc = sel.Step();
        if (rc == SQLITE_DONE) return StoreResult::NotFound;
        if (rc != SQLITE_ROW) return Failure(db, rc);
        Customer& c = entry.before.emplace();
        c.accountNo = entry.accountNo;
        c.surname = entry.surname;
        ReadFields(sel, 0, c);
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

    // The highest free number, from the store's list of them: the list is
    // made, with its mark (n 0), by the first create that needs it, from
    // every number no record holds, and kept by the deletes from then on. A
    // listed number a record holds all the same (put there by other means
    // than this store) is passed over and dropped.
    static StoreResult HighestFree(Connection& db, const std::string& store, int& next) {
        int found = -1;
        if (StoreResult r = HighestListed(db, store, found); r != StoreResult::Ok) return r;
        if (found < 0) {
            Statement make(db, "WITH RECURSIVE seq(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM seq"
                               " WHERE n < 99999)"
                               " INSERT OR IGNORE INTO free_account SELECT ?1, n FROM seq"
                               " WHERE n = 0 OR NOT EXISTS (SELECT 1 FROM customer"
                               " WHERE store = ?1 AND account_no = printf('%05d', n))");
            make.Bind(store);
            if (int rc = make.Run(); rc != SQLITE_DONE) return Failure(db, rc);
            if (StoreResult r = HighestListed(db, store, found); r != StoreResult::Ok) return r;
        }
        Statement drop(db, "DELETE FROM free_account WHERE store = ? AND n >= ?");
        drop.Bind(store).Bind(std::max(found, 1));
        if (int rc = drop.Run(); rc != SQLITE_DONE) return Failure(db, rc);
        if (found < 1) return StoreResult::Full;
        next = found;
        return StoreResult::Ok;
    }

    // The highest listed number no record holds, 0 for none, -1 when the
    // store has no list.
    static StoreResult HighestListed(Connection& db, const std::string& store, int& found) {
        Statement sel(db, "SELECT n FROM free_account AS f WHERE store = ?1 AND (n = 0 OR NOT"
                          " EXISTS (SELECT 1 FROM customer WHERE store = ?1"
                          " AND account_no = printf('%05d', f.n))) ORDER BY n DESC LIMIT 1");
        sel.Bind(store);
        int rc = sel.Step();
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Failure(db, rc);
        found = rc == SQLITE_ROW ? sel.Int(0) : -1;
        return StoreResult::Ok;
    }

    // A deleted record's number goes on the store's list of free ones, once
    // there is one.
    static StoreResult Release(Connection& db, const std::string& store,
                               const std::string& accountNo) {
        int n = AccountNumber(accountNo);
        if (n == 0) return StoreResult::Ok;
        Statement ins(db, "INSERT OR IGNORE INTO free_account SELECT ?1, ?2 WHERE EXISTS"
                          " (SELECT 1 FROM free_account WHERE store = ?1 AND n = 0)");
        ins.Bind(store).Bind(n);
        int rc = ins.Run();
        return rc == SQLITE_DONE ? StoreResult::Ok : Failure(db, rc);
    }

    Pool pool_;
    // Where the remembered request ids are; used by the group running.
    RequestIndex requests_;
    // Writers of this process go in groups before BEGIN IMMEDIATE: several
    // asking SQLite for its one write lock at once fell into its busy
    // handler's sleeps, and each commit's sync to disk is paid once per
    // group. Readers join none. The wait is bounded as the lock's is.
    WriterGroup writers_;
};

}  // namespace
}  // namespace sqlite

std::unique_ptr<programs::Store> OpenSqliteStore(const std::string& path, int busyTimeoutMs,
                                                 std::string& error, SchemaSetup setup) {
    using namespace sqlite;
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

}  // namespace stores
