// The PostgreSQL backend: the same tables as the SQLite one (customers keyed
// by store and account number, the surname unique per store, a counter of
// account numbers per store, the users of the record server), versioned in
// schema_version. Every request is one transaction and returns only after
// its COMMIT; SQL goes out only with bound parameters. Several record
// servers may share the database: account numbers come from the counter row,
// locked by the transaction that inserts the customer, and the surname rule
// is kept by the unique index.
#include "programs/idleconnections.h"
#include "programs/names.h"
#include "programs/pgaudit.h"
#include "programs/store.h"
#include "commarea/commarea.h"
#include "programs/users.h"

#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace programs {
namespace {

// 1: the tables; 2: the audit trail.
constexpr int kSchemaVersion = 2;
constexpr int kLastAccountNo = 99999;
// A transaction that lost to a concurrent one (serialization failure,
// deadlock) or to a broken connection is run again this often at most.
constexpr int kAttempts = 5;
// How long a change without a deadline asks about a COMMIT whose answer
// was lost.
constexpr auto kAskWithoutDeadline = std::chrono::seconds(60);
// The key of the advisory lock under which the tables are made ("pelmic").
constexpr const char* kInitLockKey = "123437316237667";

const char* const kSchema[] = {
    "CREATE TABLE schema_version (version integer NOT NULL)",
    "CREATE TABLE customer ("
    " store text NOT NULL,"
    " account_no text NOT NULL,"
    " surname text NOT NULL,"
    " first_name text NOT NULL,"
    " address1 text NOT NULL,"
    " address2 text NOT NULL,"
    " address3 text NOT NULL,"
    " balance integer NOT NULL,"
    " PRIMARY KEY (store, account_no),"
    " CONSTRAINT customer_surname UNIQUE (store, surname))",
    // The last account number handed out per store; kLastAccountNo + 1 once
    // all have been, from when on the highest free number is used.
    "CREATE TABLE account_counter (store text PRIMARY KEY, last integer NOT NULL)",
    "CREATE TABLE velm_user (userid text PRIMARY KEY, hash text NOT NULL)",
};

const char* const kGrants[] = {
    "GRANT SELECT ON schema_version TO %I",
    "GRANT SELECT, INSERT, UPDATE, DELETE ON customer, velm_user TO %I",
    "GRANT SELECT, INSERT, UPDATE ON account_counter TO %I",
    kPostgresAuditGrant,
};

// One statement's result; freed when it goes out of scope.
class Result {
public:
    explicit Result(PGresult* r) : r_(r) {}
    ~Result() { PQclear(r_); }
    Result(Result&& other) noexcept : r_(other.r_) { other.r_ = nullptr; }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;

    bool Ok() const {
        ExecStatusType s = PQresultStatus(r_);
        return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
    }
    PGresult* Get() const { return r_; }
    int Rows() const { return PQntuples(r_); }
    std::string Text(int row, int column) const { return PQgetvalue(r_, row, column); }
    bool Null(int row, int column) const { return PQgetisnull(r_, row, column); }
    int Int(int row, int column) const { return std::atoi(PQgetvalue(r_, row, column)); }
    std::string Command() const { return PQcmdStatus(r_); }
    int Changed() const { return std::atoi(PQcmdTuples(r_)); }
    std::string State() const { return Field(PG_DIAG_SQLSTATE); }
    std::string Constraint() const { return Field(PG_DIAG_CONSTRAINT_NAME); }
    std::string Message() const { return Field(PG_DIAG_MESSAGE_PRIMARY); }

private:
    std::string Field(int code) const {
        const char* p = r_ ? PQresultErrorField(r_, code) : nullptr;
        return p ? p : "";
    }
    PGresult* r_;
};

// Text parameters as libpq takes them, bound, never spliced into the text.
// Plain ones go as C strings. Exact ones (a user ID to look up) go as their
// bytes with their lengths, in binary form, which for text is the bytes
// themselves: a zero byte does not end one early. A text value in the
// database cannot hold a zero byte, so an exact parameter holding one goes
// as null, which equals nothing: such a user ID is no user, as on SQLite.
class Params {
public:
    Params(const std::vector<std::string>& params, bool exact) {
        for (const std::string& p : params) {
            bool unstorable = exact && p.find('\0') != std::string::npos;
            values_.push_back(unstorable ? nullptr : p.c_str());
            lengths_.push_back(static_cast<int>(p.size()));
            formats_.push_back(exact ? 1 : 0);
        }
    }
    int Count() const { return static_cast<int>(values_.size()); }
    const char* const* Values() const { return values_.data(); }
    const int* Lengths() const { return lengths_.data(); }
    const int* Formats() const { return formats_.data(); }

private:
    std::vector<const char*> values_;
    std::vector<int> lengths_, formats_;
};

Result Exec(PGconn* db, const char* sql, const std::vector<std::string>& params = {},
            bool exact = false) {
    Params p(params, exact);
    return Result(
        PQexecParams(db, sql, p.Count(), nullptr, p.Values(), p.Lengths(), p.Formats(), 0));
}

// libpq's messages span lines; a log line and an error are one line.
std::string OneLine(const char* message) {
    std::string line;
    for (const char* p = message ? message : ""; *p; ++p) {
        bool blank = *p == '\n' || *p == '\t' || *p == ' ';
        if (!blank)
            line += *p;
        else if (!line.empty() && line.back() != ' ')
            line += ' ';
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

// The server and database of a connection, for messages: never the URI,
// which may carry a password.
std::string Where(PGconn* db) {
    if (!db) return "the record database";
    const char* host = PQhost(db);
    const char* port = PQport(db);
    return std::string("database \"") + PQdb(db) + "\" on server " + (host ? host : "") + ":" +
           (port ? port : "");
}

// The server's notices (such as the notice of a shutdown) are not the
// store's to print; what matters reaches the store as an error.
void IgnoreNotice(void*, const char*) {}

// A new connection with the records' own character set (Latin-1, turned by
// the server into the database's) and the given lock time-out; null, with
// the reason in error, when there is none. where names the server and
// database either way.
PGconn* Connect(const std::string& uri, int busyTimeoutMs, std::string& where, std::string& error) {
    // Entries before dbname may be overridden by the URI, those after it not.
    // A server that vanished from the network (a fail-over, a cut cable) is
    // noticed within about a minute instead of the system's quarter hour.
    const char* keys[] = {"connect_timeout",
                          "fallback_application_name",
                          "keepalives_idle",
                          "keepalives_interval",
                          "keepalives_count",
                          "tcp_user_timeout",
                          "dbname",
                          "client_encoding",
                          nullptr};
    const char* values[] = {"10",    "pelmic",    "30",     "10",   "3",
                            "60000", uri.c_str(), "LATIN1", nullptr};
    PGconn* db = PQconnectdbParams(keys, values, 1);
    where = Where(db);
    if (PQstatus(db) != CONNECTION_OK) {
        error = OneLine(PQerrorMessage(db));
        PQfinish(db);
        return nullptr;
    }
    PQsetNoticeProcessor(db, IgnoreNotice, nullptr);
    if (busyTimeoutMs > 0) {
        Result set = Exec(db, "SELECT set_config('lock_timeout', $1, false)",
                          {std::to_string(busyTimeoutMs) + "ms"});
        if (!set.Ok()) {
            error = OneLine(PQerrorMessage(db));
            PQfinish(db);
            return nullptr;
        }
    }
    return db;
}

bool ConnectionLost(PGconn* db) { return PQstatus(db) != CONNECTION_OK; }

// SQLSTATEs of a server that is going down or not yet up, or of a lost link.
bool ServerGone(const std::string& state) {
    return state.rfind("08", 0) == 0 || state == "57P01" || state == "57P02" || state == "57P03";
}

// A failure that libpq itself reports carries no SQLSTATE: the exchange
// broke off (a write to a server that had gone is such a failure while
// libpq still counts the connection as up).
bool ExchangeBroke(const Result& r) { return !r.Ok() && r.State().empty(); }

// A COMMIT that failed this way may have committed before the server went.
bool Unanswered(const Result& commit) {
    return ExchangeBroke(commit) || (!commit.Ok() && ServerGone(commit.State()));
}

std::string FormatAccountNo(int n) {
    char sz[12];
    std::snprintf(sz, sizeof sz, "%05d", n);
    return sz;
}

// Connections are lent one per operation, so each worker thread of a server
// has one of its own while it runs a request. One that broke is closed, and
// with it the idle ones: a broken connection mostly means a restarted server,
// which broke them all.
class Pool {
public:
    Pool(std::string uri, int busyTimeoutMs) : uri_(std::move(uri)), busyMs_(busyTimeoutMs) {}
    ~Pool() { Flush(); }

    PGconn* Take(std::string& error) {
        if (PGconn* db = nullptr; idle_.Take(db)) return db;
        std::string where;
        return Connect(uri_, busyMs_, where, error);
    }
    void Give(PGconn* db) { idle_.Give(db); }
    void Discard(PGconn* db) {
        PQfinish(db);
        Flush();
    }

private:
    void Flush() {
        for (PGconn* db : idle_.TakeAll()) PQfinish(db);
    }

    std::string uri_;
    int busyMs_;
    IdleConnections<PGconn*> idle_;
};

// What one run of a transaction came to: a result to report, or a reason to
// run it again.
struct Attempt {
    Attempt(StoreResult r, bool runAgain = false, std::string why = {})
        : result(r), again(runAgain), reason(std::move(why)) {}
    StoreResult result;
    bool again;
    std::string reason;  // why the database is not available
};

// One transaction on a lent connection. A statement that fails leaves its
// SQLSTATE and message here, and the body then returns StoreResult::Failed.
class Txn {
public:
    explicit Txn(PGconn* db) : db_(db) {}
    PGconn* db() const { return db_; }

    // True when the statement succeeded; otherwise keeps its failure.
    bool Run(Result& r) {
        if (r.Ok()) return true;
        state_ = r.State();
        message_ = OneLine(PQerrorMessage(db_));
        return false;
    }
    // The exchange with the server broke off in a way that leaves the
    // connection unfit for another transaction.
    void Break() {
        broken_ = true;
        message_ = OneLine(PQerrorMessage(db_));
    }
    bool Broken() const { return broken_; }
    const std::string& State() const { return state_; }
    const std::string& Message() const { return message_; }

private:
    PGconn* db_;
    bool broken_ = false;
    std::string state_;
    std::string message_;
};

// One statement of several sent together, with its text parameters.
struct Statement {
    const char* sql;
    std::vector<std::string> params;
    bool exact = false;  // the parameters go as Params' exact ones
};

// The results of statements sent in one go, in order, up to the sync that
// ends them; false when the answer is not what libpq promises (a lost
// connection, mostly).
bool CollectTogether(PGconn* db, size_t count, std::vector<Result>& results) {
    for (size_t i = 0; i < count; ++i) {
        PGresult* r = PQgetResult(db);
        if (!r) return false;
        results.emplace_back(r);
        if (PQresultStatus(r) == PGRES_PIPELINE_SYNC) return false;
        if (PGresult* more = PQgetResult(db)) {  // each statement's results end in a null
            PQclear(more);
            return false;
        }
    }
    Result sync(PQgetResult(db));
    return PQresultStatus(sync.Get()) == PGRES_PIPELINE_SYNC;
}

// Runs the statements in one exchange with the server rather than one
// each (libpq's pipeline): their results in order, a failed one followed
// by the aborted rest. Empty, with t broken, when the exchange failed.
std::vector<Result> ExecTogether(Txn& t, const std::vector<Statement>& statements) {
    PGconn* db = t.db();
    std::vector<Result> results;
    bool sent = PQenterPipelineMode(db) == 1;
    for (const Statement& s : statements) {
        Params p(s.params, s.exact);
        sent = sent && PQsendQueryParams(db, s.sql, p.Count(), nullptr, p.Values(), p.Lengths(),
                                         p.Formats(), 0) == 1;
    }
    sent = sent && PQpipelineSync(db) == 1;
    bool answered = sent && CollectTogether(db, statements.size(), results);
    if (PQexitPipelineMode(db) == 1 && answered) return results;
    t.Break();
    return {};
}

// Runs every statement that t's results hold, keeping the first failure.
bool RunAll(Txn& t, std::vector<Result>& results) {
    if (results.empty()) return false;
    for (Result& r : results)
        if (!t.Run(r)) return false;
    return true;
}

constexpr const char* kHashSql = "SELECT hash FROM velm_user WHERE userid = $1";

Statement HashLookup(const Admission& admission) {
    return {kHashSql, {admission.userid}, true};
}

// The admission's verdict on the hash in the column of the lookup's first
// row (no row, or null: no such user).
bool Admitted(const Admission& admission, const Result& lookup, int column = 0) {
    if (lookup.Rows() == 0 || lookup.Null(0, column)) return admission.admit(nullptr);
    std::string hash = lookup.Text(0, column);
    return admission.admit(&hash);
}

// Runs the transactions of a store on its pool: again after a lost race
// or connection while attempts and time are left, with the server going
// away and coming back said once each on standard error.
class Runner {
public:
    Runner(PGconn* first, const std::string& uri, int busyTimeoutMs)
        : pool_(uri, busyTimeoutMs), where_(Where(first)) {
        pool_.Give(first);
    }

    // Runs body as a change within bounds (a read when bounds is null).
    template <class Body> StoreResult Perform(const Bounds* bounds, Body body) {
        for (int attempt = 1;; ++attempt) {
            Attempt a = Once(bounds, body);
            bool timeLeft = !bounds || std::chrono::steady_clock::now() < bounds->lockUntil;
            if (!a.again || attempt == kAttempts || !timeLeft) {
                if (a.result == StoreResult::Unavailable) Unreachable(a.reason);
                return a.result;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(attempt * 5));
        }
    }

private:
    // A change runs between BEGIN and COMMIT, waits for locks no longer
    // than its bounds allow, and learns its transaction id first, so that a
    // COMMIT whose answer was lost can be asked about; a read is its one
    // statement.
    template <class Body> Attempt Once(const Bounds* bounds, Body& body) {
        std::string error;
        PGconn* db = pool_.Take(error);
        if (!db) return {StoreResult::Unavailable, false, error};
        Txn t(db);
        bool write = bounds != nullptr;
        std::string xid;
        if (write && bounds->admission) {
            // BEGIN and the first statement in one exchange.
            std::vector<Result> begin =
                ExecTogether(t, {{"BEGIN", {}}, AdmittedBegin(*bounds, *bounds->admission)});
            if (!RunAll(t, begin)) return Failure(t, StoreResult::Failed);
            xid = begin[1].Text(0, 0);
            if (!Admitted(*bounds->admission, begin[1], 1))
                return Finish(t, StoreResult::NotAdmitted, true);
        } else if (write) {
            Result begin(PQexec(db, BeginSql(*bounds).c_str()));
            if (!t.Run(begin)) return Failure(t, StoreResult::Failed);
            xid = begin.Text(0, 0);
        }
        StoreResult r = body(t);
        if (r == StoreResult::Ok && write && bounds->mayCommit && !bounds->mayCommit())
            r = StoreResult::Late;
        if (r != StoreResult::Ok || !write) return Finish(t, r, write);
        Result commit(PQexec(db, "COMMIT"));
        if (commit.Ok() && commit.Command() == "COMMIT") return Finish(t, StoreResult::Ok, false);
        if (ConnectionLost(db) || Unanswered(commit)) {
            pool_.Discard(db);
            return AskAbout(xid, bounds->lockUntil);
        }
        t.Run(commit);
        return Failure(t, StoreResult::Failed);
    }

    // The lock time-out in ms from the bounds when they set a moment; the
    // connection's own otherwise (-1).
    static long long LockTimeoutMs(const Bounds& bounds) {
        if (bounds.lockUntil == std::chrono::steady_clock::time_point::max()) return -1;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            bounds.lockUntil - std::chrono::steady_clock::now());
        return std::clamp<long long>(left.count(), 1, INT_MAX);  // 0 would mean none at all
    }

    // After BEGIN: the lock time-out, then the transaction id, so that a
    // COMMIT whose answer was lost can be asked about. The text holds only
    // our numbers.
    static std::string BeginSql(const Bounds& bounds) {
        std::string sql = "BEGIN; ";
        if (long long ms = LockTimeoutMs(bounds); ms > 0)
            sql += "SET LOCAL lock_timeout = " + std::to_string(ms) + "; ";
        return sql + "SELECT pg_current_xact_id()";
    }

    // The same with the admission's lookup, as one statement after BEGIN:
    // the transaction id, the caller's hash (null: no such user), and the
    // lock time-out set.
    static Statement AdmittedBegin(const Bounds& bounds, const Admission& admission) {
        long long ms = LockTimeoutMs(bounds);
        if (ms < 0)
            return {"SELECT pg_current_xact_id(), (SELECT hash FROM velm_user WHERE userid = $1)",
                    {admission.userid},
                    true};
        return {"SELECT pg_current_xact_id(), (SELECT hash FROM velm_user WHERE userid = $1),"
                " set_config('lock_timeout', $2, true)",
                {admission.userid, std::to_string(ms)},
                true};
    }

    // Gives the connection back after a body that ran to its end, rolling
    // back a write that is not to be kept.
    Attempt Finish(Txn& t, StoreResult r, bool rollback) {
        if (r == StoreResult::Failed) return Failure(t, r);
        if (rollback) {
            Result back(PQexec(t.db(), "ROLLBACK"));
            if (!back.Ok()) return Failure(t, StoreResult::Failed);
        }
        pool_.Give(t.db());
        Reachable();
        return {r, false};
    }

    // A failed statement: run again what lost to another transaction or to
    // a broken connection (the server rolled it back), refuse the rest.
    Attempt Failure(Txn& t, StoreResult r) {
        PGconn* db = t.db();
        if (ConnectionLost(db) || t.Broken() || t.State().empty()) {
            std::string reason = OneLine(PQerrorMessage(db));
            pool_.Discard(db);
            return {StoreResult::Unavailable, true, reason};
        }
        Result back(PQexec(db, "ROLLBACK"));
        pool_.Give(db);
        const std::string& state = t.State();
        if (state == "40001" || state == "40P01") return {StoreResult::Busy, true};
        if (state == "55P03" || state == "53300") return {StoreResult::Busy, false};
        if (state == "53100") return {StoreResult::DiskFull, false};
        if (ServerGone(state)) return {StoreResult::Unavailable, false, t.Message()};
        std::fprintf(stderr, "pelmic: record %s: %s\n", where_.c_str(), t.Message().c_str());
        return {r, false};
    }

    // The COMMIT went out and its answer did not come back: new connections
    // ask whether the transaction committed, again and again while the
    // database restarts, until the operation's time is up (a change without
    // a deadline asks for kAskWithoutDeadline). Only then is the outcome
    // Unknown: the change may have been applied.
    Attempt AskAbout(const std::string& xid, std::chrono::steady_clock::time_point until) {
        using std::chrono::steady_clock;
        if (until == steady_clock::time_point::max()) until = steady_clock::now() + kAskWithoutDeadline;
        for (int i = 1;; ++i) {
            std::string answer = XactStatus(xid);
            if (answer == "committed") return {StoreResult::Ok, false};
            if (answer == "aborted") return {StoreResult::Unavailable, true, "the connection broke"};
            auto pause = std::chrono::milliseconds(std::min(i * 10, 200));
            if (steady_clock::now() + pause >= until) break;
            std::this_thread::sleep_for(pause);
        }
        std::fprintf(stderr,
                     "pelmic: record %s: a COMMIT went unanswered and could not be asked about "
                     "in time; its outcome is unknown\n",
                     where_.c_str());
        return {StoreResult::Unknown, false};
    }

    // What pg_xact_status says of xid on a connection of the pool: empty
    // when it cannot be asked.
    std::string XactStatus(const std::string& xid) {
        std::string error;
        PGconn* db = pool_.Take(error);
        if (!db) return "";
        Result status = Exec(db, "SELECT pg_xact_status($1::xid8)", {xid});
        bool ok = status.Ok() && status.Rows() == 1;
        if (ok)
            pool_.Give(db);
        else
            pool_.Discard(db);
        return ok && !status.Null(0, 0) ? status.Text(0, 0) : "";
    }

    // Says once that the database went away, and once that it is back.
    void Unreachable(const std::string& reason) {
        if (available_.exchange(false))
            std::fprintf(stderr, "pelmic: record %s is not available: %s\n", where_.c_str(),
                         reason.c_str());
    }
    void Reachable() {
        if (!available_.exchange(true))
            std::fprintf(stderr, "pelmic: record %s is available again\n", where_.c_str());
    }

    Pool pool_;
    std::string where_;
    std::atomic<bool> available_{true};
};

class PgStore final : public Store {
public:
    explicit PgStore(std::shared_ptr<Runner> runner) : runner_(std::move(runner)) {}

    StoreResult Create(const std::string& store, Customer& c, const Caller& caller,
                       const Bounds& bounds) override {
        return runner_->Perform(&bounds, [&](Txn& t) {
            if (StoreResult r = InsertCustomer(t, store, c); r != StoreResult::Ok) return r;
            AuditEntry entry =
                NewAuditEntry(caller, store, COMM_REQ_CREATE, c.accountNo, c.surname);
            entry.after = c;
            return Audited(t, entry);
        });
    }

    // A read is its one statement (after the admission's lookup, sent with
    // it), which waits for no row lock; the connection's own lock time-out
    // bounds what else it could wait for. A row read for a caller who is
    // not admitted is dropped unseen.
    StoreResult Read(const std::string& store, const std::string& surname, Customer& out,
                     const Bounds& bounds) override {
        return runner_->Perform(nullptr, [&](Txn& t) {
            const char* sql =
                "SELECT account_no, surname, first_name, address1, address2, address3,"
                " balance FROM customer WHERE store = $1 AND surname = $2";
            const Admission* admission = bounds.admission;
            std::vector<Result> results;
            if (admission)
                results = ExecTogether(t, {HashLookup(*admission), {sql, {store, surname}}});
            else
                results.push_back(Exec(t.db(), sql, {store, surname}));
            if (!RunAll(t, results)) return StoreResult::Failed;
            if (admission && !Admitted(*admission, results.front()))
                return StoreResult::NotAdmitted;
            const Result& sel = results.back();
            if (sel.Rows() == 0) return StoreResult::NotFound;
            out.accountNo = sel.Text(0, 0);
            out.surname = sel.Text(0, 1);
            out.firstName = sel.Text(0, 2);
            for (int i = 0; i < 3; ++i) out.address[i] = sel.Text(0, 3 + i);
            out.balance = sel.Int(0, 6);
            return StoreResult::Ok;
        });
    }

    // The row is locked and read first, for the audit row's fields before.
    StoreResult Update(const std::string& store, const Customer& c, const Caller& caller,
                       const Bounds& bounds) override {
        return runner_->Perform(&bounds, [&](Txn& t) {
            AuditEntry entry =
                NewAuditEntry(caller, store, COMM_REQ_UPDATE, c.accountNo, c.surname);
            Result old =
                Exec(t.db(),
                     "SELECT first_name, address1, address2, address3, balance FROM customer"
                     " WHERE store = $1 AND account_no = $2 AND surname = $3 FOR UPDATE",
                     {store, c.accountNo, c.surname});
            if (StoreResult r = Before(t, old, entry); r != StoreResult::Ok) return r;
            Result upd = Exec(t.db(),
                              "UPDATE customer SET first_name = $1, address1 = $2, address2 = $3,"
                              " address3 = $4, balance = $5"
                              " WHERE store = $6 AND account_no = $7 AND surname = $8",
                              {c.firstName, c.address[0], c.address[1], c.address[2],
                               std::to_string(c.balance), store, c.accountNo, c.surname});
            if (StoreResult r = ChangedOne(t, upd); r != StoreResult::Ok) return r;
            entry.after = c;
            return Audited(t, entry);
        });
    }

    StoreResult Delete(const std::string& store, const std::string& accountNo,
                       const std::string& surname, const Caller& caller,
                       const Bounds& bounds) override {
        return runner_->Perform(&bounds, [&](Txn& t) {
            AuditEntry entry = NewAuditEntry(caller, store, COMM_REQ_DELETE, accountNo, surname);
            Result del =
                Exec(t.db(),
                     "DELETE FROM customer WHERE store = $1 AND account_no = $2 AND surname = $3"
                     " RETURNING first_name, address1, address2, address3, balance",
                     {store, accountNo, surname});
            if (StoreResult r = Before(t, del, entry); r != StoreResult::Ok) return r;
            return Audited(t, entry);
        });
    }

    StoreResult Check() override {
        return runner_->Perform(nullptr, [](Txn& t) {
            Result sel = Exec(t.db(), "SELECT version FROM schema_version LIMIT 1");
            return t.Run(sel) ? StoreResult::Ok : StoreResult::Failed;
        });
    }

    bool AdmitsWithin() const override { return true; }

private:
    // The record's fields as the change found them, from the row r returned.
    static StoreResult Before(Txn& t, Result& r, AuditEntry& entry) {
        if (!t.Run(r)) return StoreResult::Failed;
        if (r.Rows() == 0) return StoreResult::NotFound;
        Customer& c = entry.before.emplace();
        c.accountNo = entry.accountNo;
        c.surname = entry.surname;
        c.firstName = r.Text(0, 0);
        for (int i = 0; i < 3; ++i) c.address[i] = r.Text(0, 1 + i);
        c.balance = r.Int(0, 4);
        return StoreResult::Ok;
    }

    static StoreResult Audited(Txn& t, const AuditEntry& entry) {
        Result ins(InsertPostgresAudit(t.db(), entry));
        return t.Run(ins) ? StoreResult::Ok : StoreResult::Failed;
    }

    static StoreResult ChangedOne(Txn& t, Result& r) {
        if (!t.Run(r)) return StoreResult::Failed;
        return r.Changed() == 0 ? StoreResult::NotFound : StoreResult::Ok;
    }

    // The counter row of the store is locked from here to the COMMIT, so
    // concurrent creates take their numbers one after another; a create
    // that fails (the surname is taken) rolls its number back with it.
    static StoreResult InsertCustomer(Txn& t, const std::string& store, Customer& c) {
        Result next = Exec(t.db(),
                           "INSERT INTO account_counter AS c (store, last) VALUES ($1, 1)"
                           " ON CONFLICT (store) DO UPDATE SET last = least(c.last + 1, $2)"
                           " RETURNING last",
                           {store, std::to_string(kLastAccountNo + 1)});
        if (!t.Run(next)) return StoreResult::Failed;
        int number = next.Int(0, 0);
        if (number > kLastAccountNo)
            if (StoreResult r = HighestFree(t, store, number); r != StoreResult::Ok) return r;
        c.accountNo = FormatAccountNo(number);
        Result ins = Exec(t.db(), "INSERT INTO customer VALUES ($1, $2, $3, $4, $5, $6, $7, $8)",
                          {store, c.accountNo, c.surname, c.firstName, c.address[0], c.address[1],
                           c.address[2], std::to_string(c.balance)});
        if (ins.Ok()) return StoreResult::Ok;
        if (ins.State() == "23505" && ins.Constraint() == "customer_surname")
            return StoreResult::Duplicate;
        t.Run(ins);
        return StoreResult::Failed;
    }

    static StoreResult HighestFree(Txn& t, const std::string& store, int& number) {
        Result free =
            Exec(t.db(),
                 "SELECT n FROM generate_series($2::integer, 1, -1) AS n WHERE NOT EXISTS"
                 " (SELECT 1 FROM customer WHERE store = $1 AND account_no = to_char(n, 'FM00000'))"
                 " LIMIT 1",
                 {store, std::to_string(kLastAccountNo)});
        if (!t.Run(free)) return StoreResult::Failed;
        if (free.Rows() == 0) return StoreResult::Full;
        number = free.Int(0, 0);
        return StoreResult::Ok;
    }

    std::shared_ptr<Runner> runner_;
};

// The users of the record server in the PostgreSQL database: each change one
// transaction on the store's runner, a lookup its one statement.
class PgUsers final : public Users {
public:
    explicit PgUsers(std::shared_ptr<Runner> runner) : runner_(std::move(runner)) {}

    UserResult Add(const std::string& userid, const std::string& hash) override {
        return Change("INSERT INTO velm_user VALUES ($1, $2)", {userid, hash});
    }
    UserResult Remove(const std::string& userid) override {
        return Change("DELETE FROM velm_user WHERE userid = $1", {userid});
    }
    UserResult SetHash(const std::string& userid, const std::string& hash) override {
        return Change("UPDATE velm_user SET hash = $2 WHERE userid = $1", {userid, hash});
    }
    UserResult Hash(const std::string& userid, std::string& hash) override {
        std::vector<std::string> rows;
        UserResult r = Select(kHashSql, {userid}, rows);
        if (r != UserResult::Ok) return r;
        if (rows.empty()) return UserResult::NotFound;
        hash = rows.front();
        return UserResult::Ok;
    }
    UserResult List(std::vector<std::string>& userids) override {
        return Select("SELECT userid FROM velm_user ORDER BY userid", {}, userids);
    }
    std::string Error() override {
        std::lock_guard lock(mutex_);
        return error_;
    }

private:
    UserResult Change(const char* sql, std::initializer_list<std::string> params) {
        Bounds always;
        StoreResult r = runner_->Perform(&always, [&](Txn& t) {
            Result change = Exec(t.db(), sql, params);
            if (change.Ok()) return change.Changed() == 0 ? StoreResult::NotFound : StoreResult::Ok;
            if (change.State() == "23505") return StoreResult::Duplicate;
            t.Run(change);
            return StoreResult::Failed;
        });
        return Answer(r);
    }
    UserResult Select(const char* sql, std::initializer_list<std::string> params,
                      std::vector<std::string>& rows) {
        StoreResult r = runner_->Perform(nullptr, [&](Txn& t) {
            Result sel = Exec(t.db(), sql, params, true);
            if (!t.Run(sel)) return StoreResult::Failed;
            rows.clear();
            for (int i = 0; i < sel.Rows(); ++i) rows.push_back(sel.Text(i, 0));
            return StoreResult::Ok;
        });
        return Answer(r);
    }
    UserResult Answer(StoreResult r) {
        switch (r) {
        case StoreResult::Ok: return UserResult::Ok;
        case StoreResult::NotFound: return UserResult::NotFound;
        case StoreResult::Duplicate: return UserResult::Exists;
        default: break;
        }
        std::lock_guard lock(mutex_);
        error_ = r == StoreResult::Unavailable
                     ? "the record database is not available"
                     : "the user table could not be used (the reason went to standard error)";
        return UserResult::Failed;
    }
    std::shared_ptr<Runner> runner_;
    std::mutex mutex_;
    std::string error_;
};

// The version of the record tables, 0 when there are none.
bool SchemaVersion(PGconn* db, int& version, std::string& error) {
    Result reg = Exec(db, "SELECT to_regclass('schema_version') IS NOT NULL");
    if (!reg.Ok()) return error = OneLine(PQerrorMessage(db)), false;
    if (reg.Text(0, 0) != "t") return version = 0, true;
    Result sel = Exec(db, "SELECT max(version) FROM schema_version");
    if (!sel.Ok()) return error = OneLine(PQerrorMessage(db)), false;
    version = sel.Int(0, 0);
    return true;
}

std::string NewerVersion(int version) {
    return "the record tables are of version " + std::to_string(version) +
           ", newer than this program knows (" + std::to_string(kSchemaVersion) +
           "); they are left unchanged";
}

bool ExecAll(PGconn* db, std::string& error, std::initializer_list<const char*> sqls) {
    for (const char* sql : sqls) {
        Result r = Exec(db, sql);
        if (!r.Ok()) return error = OneLine(PQerrorMessage(db)), false;
    }
    return true;
}

bool MakeTables(PGconn* db, bool withSamples, std::string& error) {
    for (const char* sql : kSchema)
        if (!ExecAll(db, error, {sql})) return false;
    for (int i = 0; withSamples && i < kProgramCount; ++i) {
        std::string store = ProgramName(i);
        for (const Customer& c : SampleCustomers()) {
            Result ins = Exec(db, "INSERT INTO customer VALUES ($1, $2, $3, $4, $5, $6, $7, $8)",
                              {store, c.accountNo, c.surname, c.firstName, c.address[0],
                               c.address[1], c.address[2], std::to_string(c.balance)});
            if (!ins.Ok()) return error = OneLine(PQerrorMessage(db)), false;
        }
        Result counter = Exec(db, "INSERT INTO account_counter VALUES ($1, $2)",
                              {store, std::to_string(SampleCustomers().size())});
        if (!counter.Ok()) return error = OneLine(PQerrorMessage(db)), false;
    }
    return true;
}

bool MakeAudit(PGconn* db, bool, std::string& error) {
    for (const char* sql : kPostgresAuditTable)
        if (!ExecAll(db, error, {sql})) return false;
    return true;
}

// The steps from one schema version to the next, in order: new tables take
// all of them, older ones those above their version, in one transaction.
using Migration = bool (*)(PGconn*, bool, std::string&);
constexpr Migration kMigrations[kSchemaVersion] = {MakeTables, MakeAudit};

bool Migrate(PGconn* db, int from, bool withSamples, std::string& error) {
    for (int v = from; v < kSchemaVersion; ++v)
        if (!kMigrations[v](db, withSamples, error)) return false;
    Result version =
        Exec(db, "INSERT INTO schema_version VALUES ($1)", {std::to_string(kSchemaVersion)});
    if (!version.Ok()) return error = OneLine(PQerrorMessage(db)), false;
    return true;
}

// The role's name is quoted by the server (format's %I), so any name is
// taken as a name.
bool Grant(PGconn* db, const std::string& role, std::string& error) {
    for (const char* grant : kGrants) {
        Result sql = Exec(db, "SELECT format($1, $2::text)", {grant, role});
        if (!sql.Ok()) return error = OneLine(PQerrorMessage(db)), false;
        Result done(PQexec(db, sql.Text(0, 0).c_str()));
        if (!done.Ok()) return error = OneLine(PQerrorMessage(db)), false;
    }
    return true;
}

bool InitUnderLock(PGconn* db, const std::string& serveRole, bool withSamples, std::string& error) {
    if (!ExecAll(db, error, {"BEGIN"})) return false;
    Result lock = Exec(db, "SELECT pg_advisory_xact_lock($1::bigint)", {kInitLockKey});
    if (!lock.Ok()) return error = OneLine(PQerrorMessage(db)), false;
    int version = 0;
    if (!SchemaVersion(db, version, error)) return false;
    if (version > kSchemaVersion) return error = NewerVersion(version), false;
    if (version < kSchemaVersion && !Migrate(db, version, withSamples, error)) return false;
    if (!serveRole.empty() && !Grant(db, serveRole, error)) return false;
    return ExecAll(db, error, {"COMMIT"});
}

// The URI's settings; null when it is not one. libpq's own message is not
// kept: it may quote the part it could not read, which may be the password.
PQconninfoOption* ParseUri(const std::string& uri) {
    if (!IsPostgresUrl(uri)) return nullptr;
    char* message = nullptr;
    PQconninfoOption* options = PQconninfoParse(uri.c_str(), &message);
    PQfreemem(message);
    return options;
}

std::string Setting(const PQconninfoOption* options, const char* keyword) {
    for (const PQconninfoOption* o = options; o && o->keyword; ++o)
        if (std::string(o->keyword) == keyword) return o->val ? o->val : "";
    return "";
}

bool ValidUri(const std::string& uri, std::string& error) {
    PQconninfoOption* options = ParseUri(uri);
    if (!options) error = "the store URL is not a valid postgresql:// connection URI";
    PQconninfoFree(options);
    return options != nullptr;
}

// A connection to a database whose tables are of this program's version;
// null, with the reason in error, when there is none.
PGconn* ConnectToTables(const std::string& uri, int busyTimeoutMs, std::string& error) {
    if (!ValidUri(uri, error)) return nullptr;
    std::string where, reason;
    PGconn* db = Connect(uri, busyTimeoutMs, where, reason);
    int version = 0;
    if (db && SchemaVersion(db, version, reason)) {
        if (version == kSchemaVersion) return db;
        if (version == 0)
            reason = kNoPostgresTables;
        else if (version > kSchemaVersion)
            reason = NewerVersion(version);
        else
            reason =
                "the record tables are of an older version (bring them up to date with store init)";
    }
    error = where + ": " + reason;
    PQfinish(db);
    return nullptr;
}

// A runner on a pool whose first connection found the tables; null, with
// the reason in error, when there is none.
std::shared_ptr<Runner> OpenRunner(const std::string& uri, int busyTimeoutMs, std::string& error) {
    PGconn* db = ConnectToTables(uri, busyTimeoutMs, error);
    return db ? std::make_shared<Runner>(db, uri, busyTimeoutMs) : nullptr;
}

}  // namespace

PGconn* ConnectPostgres(const std::string& uri, int busyTimeoutMs, std::string& where,
                        std::string& error) {
    if (!ValidUri(uri, error)) return where = "the record database", nullptr;
    return Connect(uri, busyTimeoutMs, where, error);
}

bool IsPostgresUrl(const std::string& url) {
    return url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0;
}

bool PostgresUrlHasPassword(const std::string& url) {
    PQconninfoOption* options = ParseUri(url);
    bool has = !options || !Setting(options, "password").empty();
    PQconninfoFree(options);
    return has;
}

std::string PostgresUrlName(const std::string& url) {
    PQconninfoOption* options = ParseUri(url);
    if (!options) return "a PostgreSQL database (the URL is not valid)";
    std::string db = Setting(options, "dbname"), host = Setting(options, "host");
    std::string port = Setting(options, "port");
    PQconninfoFree(options);
    if (port.find_first_of("0123456789") == std::string::npos)
        port.clear();  // "," for several hosts
    return "database \"" + (db.empty() ? "(the default)" : db) + "\" on server " +
           (host.empty() ? "(the default)" : host) + (port.empty() ? "" : ":" + port);
}

std::unique_ptr<Store> OpenPostgresStore(const std::string& uri, int busyTimeoutMs,
                                         std::string& error) {
    std::shared_ptr<Runner> runner = OpenRunner(uri, busyTimeoutMs, error);
    return runner ? std::make_unique<PgStore>(runner) : nullptr;
}

std::unique_ptr<Users> OpenPostgresUsers(const std::string& uri, int busyTimeoutMs,
                                         std::string& error) {
    std::shared_ptr<Runner> runner = OpenRunner(uri, busyTimeoutMs, error);
    return runner ? std::make_unique<PgUsers>(runner) : nullptr;
}

bool OpenPostgresStoreAndUsers(const std::string& uri, int busyTimeoutMs,
                               std::unique_ptr<Store>& store, std::unique_ptr<Users>& users,
                               std::string& error) {
    std::shared_ptr<Runner> runner = OpenRunner(uri, busyTimeoutMs, error);
    if (!runner) return false;
    store = std::make_unique<PgStore>(runner);
    users = std::make_unique<PgUsers>(runner);
    return true;
}

bool InitPostgresSchema(const std::string& uri, const std::string& serveRole, bool withSamples,
                        std::string& error) {
    if (!ValidUri(uri, error)) return false;
    std::string where, reason;
    PGconn* db = Connect(uri, 0, where, reason);
    bool done = db && InitUnderLock(db, serveRole, withSamples, reason);
    if (!done) error = where + ": " + reason;
    PQfinish(db);
    return done;
}

}  // namespace programs
