#include "stores/postgres/runner.h"

#include "stores/postgres/prepared.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <sys/random.h>
#include <thread>

namespace stores::pg {
namespace {

// A transaction that lost to a concurrent one (serialization failure,
// deadlock) or to a broken connection is run again this often at most.
constexpr int kAttempts = 5;
// How long a change without a deadline asks about a COMMIT whose answer
// was lost.
constexpr auto kAskWithoutDeadline = std::chrono::seconds(60);

// A failure that libpq itself reports carries no SQLSTATE: the exchange
// broke off (a write to a server that had gone is such a failure while
// libpq still counts the connection as up).
bool ExchangeBroke(const Result& r) { return !r.Ok() && r.State().empty(); }

// A COMMIT that failed this way may have committed before the server went.
bool Unanswered(const Result& commit) {
    return ExchangeBroke(commit) || (!commit.Ok() && ServerGone(commit.State()));
}

// The results of statements sent in one go, in order, up to the sync that
// ends them; false when the answer is not what libpq promises (a lost
// connection, mostly), with the results that came before.
bool CollectTogether(PGconn* db, std::vector<PreparedSend>& sent, std::vector<Result>& results) {
    for (PreparedSend& s : sent) {
        PGresult* r = s.Collect(db);
        if (!r) return false;
        results.emplace_back(r);
        if (PQresultStatus(r) == PGRES_PIPELINE_SYNC) return false;
    }
    Result sync(PQgetResult(db));
    return PQresultStatus(sync.Get()) == PGRES_PIPELINE_SYNC;
}

// The statements in one pipeline; false when it broke off, with the
// results that came before it did.
bool Exchange(PGconn* db, const std::vector<Statement>& statements, std::vector<Result>& results) {
    std::vector<PreparedSend> sent(statements.size());
    bool ok = PQenterPipelineMode(db) == 1;
    for (size_t i = 0; ok && i < statements.size(); ++i)
        ok = sent[i].Send(db, statements[i].sql, statements[i].params);
    ok = ok && PQpipelineSync(db) == 1;
    ok = ok && CollectTogether(db, sent, results);
    return PQexitPipelineMode(db) == 1 && ok;
}

// The lock time-out in ms from the bounds when they set a moment; the
// connection's own otherwise (-1).
long long LockTimeoutMs(const Bounds& bounds) {
    if (bounds.lockUntil == std::chrono::steady_clock::time_point::max()) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        bounds.lockUntil - std::chrono::steady_clock::now());
    return std::clamp<long long>(left.count(), 1, INT_MAX);  // 0 would mean none at all
}

// With the admission's lookup, as one statement after BEGIN: the caller's
// hash (null: no such user) and the lock time-out set.
Statement AdmittedBegin(const Bounds& bounds, const Admission& admission) {
    static const std::string plain = "SELECT (SELECT hash FROM velm_user WHERE userid = $1)";
    static const std::string locking = plain + ", set_config('lock_timeout', $2, true)";
    long long ms = LockTimeoutMs(bounds);
    if (ms < 0) return {plain.c_str(), Params({admission.userid}, true)};
    return {locking.c_str(), Params({admission.userid, std::to_string(ms)}, true)};
}

// Bytes as hexadecimal text, for bytea parameters of text format, and back.
std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) hex.append({kDigits[b >> 4], kDigits[b & 15]});
    return hex;
}
// 16 random bytes from the kernel for a change whose client gave no id.
bool NewId(std::string& id) {
    id.assign(16, '\0');
    size_t got = 0;
    while (got < id.size()) {
        ssize_t n = getrandom(id.data() + got, id.size() - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

std::string FromHex(const std::string& hex) {
    auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
    return bytes;
}

}  // namespace

std::vector<Result> ExecTogether(Txn& t, const std::vector<Statement>& statements) {
    std::vector<Result> results;
    if (Exchange(t.db(), statements, results)) return results;
    t.Break();
    return {};
}

std::vector<Result> Txn::Together(const std::vector<Statement>& statements) {
    if (end_) return {};
    if (!opened_) return runner_->Open(*this, statements);
    return ExecTogether(*this, statements);
}

StoreResult Txn::Commit(const std::vector<Statement>& statements) {
    if (!runner_) return StoreResult::Failed;  // not a change
    return runner_->CommitChange(*this, statements);
}

bool RunAll(Txn& t, std::vector<Result>& results) {
    if (results.empty()) return false;
    for (Result& r : results)
        if (!t.Run(r)) return false;
    return true;
}

Statement HashLookup(const Admission& admission) {
    return {kHashSql, Params({admission.userid}, true)};
}

bool Admitted(const Admission& admission, const Result& lookup, int column) {
    if (lookup.Rows() == 0 || lookup.Null(0, column)) return admission.admit(nullptr);
    std::string hash = lookup.Text(0, column);
    return admission.admit(&hash);
}

Runner::Runner(PGconn* first, const std::string& uri, int busyTimeoutMs)
    : pool_(uri, busyTimeoutMs), where_(Where(first)) {
    pool_.Give(first);
}

StoreResult Runner::Perform(const Bounds* bounds, Body body) { return Run(bounds, body, false); }

StoreResult Runner::PerformChange(const Bounds& bounds, Body body) {
    return Run(&bounds, body, true);
}

StoreResult Runner::Run(const Bounds* bounds, Body body, bool ownId) {
    for (int attempt = 1;; ++attempt) {
        Attempt a = Once(bounds, body, ownId);
        bool timeLeft = !bounds || std::chrono::steady_clock::now() < bounds->lockUntil;
        if (!a.again || attempt == kAttempts || !timeLeft) {
            if (a.result == StoreResult::Unavailable) Unreachable(a.reason);
            return a.result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(attempt * 5));
    }
}

// A change runs between BEGIN and COMMIT, waits for locks no longer than
// its bounds allow, and claims a request id, so that a COMMIT whose answer
// was lost can be asked about; a read is its statements alone.
Attempt Runner::Once(const Bounds* bounds, Body body, bool ownId) {
    std::string error;
    PGconn* db = pool_.Take(error);
    if (!db) return {StoreResult::Unavailable, false, error};
    Txn t(db);
    if (!bounds) return Finish(t, body(t), false);
    // A change of records claims an id, the client's or one of its own, so
    // that a COMMIT whose answer is lost can be asked about by a row the
    // change itself wrote (see AskAbout).
    programs::Once own;
    if (!bounds->once && ownId && !NewId(own.requestId)) {
        pool_.Give(db);
        return {StoreResult::Failed, false};
    }
    t.runner_ = this;
    t.bounds_ = bounds;
    t.once_ = bounds->once ? bounds->once : ownId ? &own : nullptr;
    t.opened_ = false;
    // A change of records sends its opening with its first statements (its
    // body's Together); other changes (users, pruning) run theirs on the
    // connection once it is open.
    if (!ownId) t.Together({});
    if (t.Ended()) return *t.end_;
    StoreResult r = body(t);
    if (!t.Ended() && r == StoreResult::Ok) t.Commit({});
    if (t.Ended()) return *t.end_;
    if (!t.opened_) {  // refused before anything was sent
        pool_.Give(db);
        return {r, false};
    }
    return Finish(t, r, true);
}

// BEGIN, the lock time-out and the admission's lookup (one statement), and
// the change's request id claimed: a new id is inserted (its row locked
// until the COMMIT, so that another sending of the same request, on any
// server, waits for this one's end); one already there ends the change as
// Repeated (Repeat).
std::vector<Statement> Runner::Opening(const Bounds& bounds, const programs::Once* once) {
    std::vector<Statement> opening{{"BEGIN", {}}};
    if (bounds.admission)
        opening.push_back(AdmittedBegin(bounds, *bounds.admission));
    else if (long long ms = LockTimeoutMs(bounds); ms > 0)
        opening.push_back({"SELECT set_config('lock_timeout', $1, true)", {std::to_string(ms)}});
    if (once)
        opening.push_back({"INSERT INTO request_memory (id, at) VALUES (decode($1, 'hex'), now())"
                           " ON CONFLICT (id) DO NOTHING",
                           {Hex(once->requestId)}});
    return opening;
}

// The opening and the change's first statements in one exchange; the
// opening's verdict comes first, in its order: the admission's before what
// the claim found, and both before anything the statements did.
std::vector<Result> Runner::Open(Txn& t, const std::vector<Statement>& statements) {
    t.opened_ = true;
    std::vector<Statement> all = Opening(*t.bounds_, t.once_);
    size_t count = all.size();
    all.insert(all.end(), statements.begin(), statements.end());
    std::vector<Result> results = ExecTogether(t, all);
    const Admission* admission = t.bounds_->admission;
    for (size_t i = 0; i < count; ++i) {
        if (results.size() < count || !t.Run(results[i])) {
            t.end_ = Failure(t, StoreResult::Failed);
            return {};
        }
        if (i == 1 && admission && !Admitted(*admission, results[i], 0)) {
            t.end_ = Finish(t, StoreResult::NotAdmitted, true);
            return {};
        }
    }
    if (t.once_ && results[count - 1].Changed() != 1) {
        t.end_ = Repeat(t, *t.once_);
        return {};
    }
    results.erase(results.begin(), results.begin() + static_cast<std::ptrdiff_t>(count));
    return results;
}

// The request id was there: its first sending committed (the claim waited
// for that one's end, and an insert that waited finds the row). Its reply
// is read in a statement of its own (a new snapshot), after the change
// is rolled back, which its statements may have made fail.
Attempt Runner::Repeat(Txn& t, programs::Once& once) {
    std::vector<Result> reply = ExecTogether(
        t, {{"ROLLBACK", {}},
            {"SELECT encode(reply, 'hex') FROM request_memory WHERE id = decode($1, 'hex')",
             {Hex(once.requestId)}}});
    if (!RunAll(t, reply)) return Failure(t, StoreResult::Failed);
    const Result& sel = reply[1];
    if (sel.Rows() == 0 || sel.Null(0, 0)) return Finish(t, StoreResult::Busy, false);
    once.remembered = FromHex(sel.Text(0, 0));
    return Finish(t, StoreResult::Repeated, false);
}

// The change's last statements, the reply kept with its request id, and
// the COMMIT, in one exchange. Only a COMMIT that went out and whose answer
// did not come back leaves the outcome to be asked about; a statement
// before it that the server refused means nothing was committed.
StoreResult Runner::CommitChange(Txn& t, const std::vector<Statement>& statements) {
    if (t.end_) return t.end_->result;
    if (!t.opened_) Open(t, {});
    if (t.end_) return t.end_->result;
    const Bounds& bounds = *t.bounds_;
    if (bounds.mayCommit && !bounds.mayCommit()) {
        t.end_ = Finish(t, StoreResult::Late, true);
        return t.end_->result;
    }
    std::vector<Statement> all = statements;
    if (bounds.once)
        all.push_back(
            {"UPDATE request_memory SET reply = decode($2, 'hex') WHERE id = decode($1, 'hex')",
             {Hex(bounds.once->requestId), Hex(bounds.once->reply())}});
    all.push_back({"COMMIT", {}});
    std::vector<Result> results;
    bool answered = Exchange(t.db(), all, results);
    if (!answered) t.Break();  // the connection is of no further use
    for (size_t i = 0; i + 1 < all.size() && i < results.size(); ++i) {
        if (results[i].Ok()) continue;
        if (ExchangeBroke(results[i])) break;  // skipped after the exchange broke off
        t.Run(results[i]);
        if (i < statements.size() && answered) return StoreResult::Failed;
        t.end_ = Failure(t, StoreResult::Failed);
        return t.end_->result;
    }
    t.end_ = Committed(t, answered && results.size() == all.size() ? &results.back() : nullptr);
    return t.end_->result;
}

// What the COMMIT's answer (null: none came) says.
Attempt Runner::Committed(Txn& t, const Result* commit) {
    PGconn* db = t.db();
    if (commit && commit->Ok() && commit->Command() == "COMMIT")
        return Finish(t, StoreResult::Ok, false);
    if (!commit || ConnectionLost(db) || Unanswered(*commit)) {
        pool_.Discard(db);
        return AskAbout(t.once_ ? t.once_->requestId : std::string(), t.bounds_->lockUntil);
    }
    t.Run(*commit);
    return Failure(t, StoreResult::Failed);
}

// Gives the connection back after a body that ran to its end, rolling
// back a write that is not to be kept.
Attempt Runner::Finish(Txn& t, StoreResult r, bool rollback) {
    if (r == StoreResult::Failed) return Failure(t, r);
    if (rollback) {
        Result back(PQexec(t.db(), "ROLLBACK"));
        if (!back.Ok()) return Failure(t, StoreResult::Failed);
    }
    pool_.Give(t.db());
    // A standby answers reads, but the store is back only with a server
    // that takes changes.
    if (!OnStandby(t.db())) Reachable(t.db());
    return {r, false};
}

// A failed statement: run again what lost to another transaction or to
// a broken connection (the server rolled it back), refuse the rest.
Attempt Runner::Failure(Txn& t, StoreResult r) {
    PGconn* db = t.db();
    if (ConnectionLost(db) || t.Broken() || t.State().empty()) {
        std::string reason = OneLine(PQerrorMessage(db));
        pool_.Discard(db);
        return {StoreResult::Unavailable, true, reason};
    }
    if (t.State() == kReadOnly || OnStandby(db)) {
        std::string reason = Where(db) + ": " + kStandbyText;
        pool_.Discard(db);
        return {StoreResult::Unavailable, true, reason};
    }
    Result back(PQexec(db, "ROLLBACK"));
    const std::string& state = t.State();
    // The server no longer knows a statement the connection prepared (its
    // session was reset under it): prepared again, and the operation run
    // again, never shown to anyone.
    if (state == kNoSuchStatement) ForgetPrepared(db);
    pool_.Give(db);
    if (state == kNoSuchStatement) return {StoreResult::Busy, true};
    if (state == "40001" || state == "40P01") return {StoreResult::Busy, true};
    if (state == "55P03" || state == "53300") return {StoreResult::Busy, false};
    if (state == "53100") return {StoreResult::DiskFull, false};
    if (ServerGone(state)) return {StoreResult::Unavailable, false, t.Message()};
    std::fprintf(stderr, "pelmic: record %s: %s\n", LastWhere().c_str(), t.Message().c_str());
    return {r, false};
}

// The COMMIT went out and its answer did not come back: new connections
// ask whether the transaction committed, again and again while the
// database restarts, until the operation's time is up (a change without
// a deadline asks for kAskWithoutDeadline). Only then is the outcome
// Unknown: the change may have been applied.
//
// They ask by the change's id, whose row the transaction itself wrote
// (IdStatus): the row is there exactly when the transaction committed, on
// the database that restarted and on a standby promoted in its place,
// which holds every commit the old primary acknowledged. A transaction id
// could not say: one that reached no disk before a crash is handed out
// again after the restart, and pg_xact_status then answers for another
// transaction (an acknowledged create was reported done and was gone);
// after a failover the numbers past the split are the new primary's own.
Attempt Runner::AskAbout(const std::string& id, Clock::time_point until) {
    if (until == Clock::time_point::max()) until = Clock::now() + kAskWithoutDeadline;
    for (int i = 1; !id.empty(); ++i) {
        std::string answer = IdStatus(id);
        if (answer == "committed") return {StoreResult::Ok, false};
        if (answer == "aborted") return {StoreResult::Unavailable, true, "the connection broke"};
        auto pause = std::chrono::milliseconds(std::min(i * 10, 200));
        if (Clock::now() + pause >= until) break;
        std::this_thread::sleep_for(pause);
    }
    std::fprintf(stderr,
                 "pelmic: record %s: a COMMIT went unanswered and could not be asked about "
                 "in time; its outcome is unknown\n",
                 LastWhere().c_str());
    return {StoreResult::Unknown, false};
}

// Whether the change of id committed, asked by claiming its id in a
// transaction that is then rolled back: the claim waits while the change's
// own transaction is still going (its row is locked), finds the row when it
// committed, and inserts it when it did not. Empty when it cannot be asked
// (also when the lock wait runs out: asked again).
std::string Runner::IdStatus(const std::string& id) {
    std::string error;
    PGconn* db = pool_.Take(error);
    if (!db) return "";
    Txn t(db);
    std::vector<Result> probe = ExecTogether(
        t, {{"BEGIN", {}},
            {"SET LOCAL lock_timeout = '1s'", {}},
            {"INSERT INTO request_memory (id, at) VALUES (decode($1, 'hex'), now())"
             " ON CONFLICT (id) DO NOTHING",
             Params({Hex(id)})},
            {"ROLLBACK", {}}});
    bool ok = RunAll(t, probe);
    if (ok)
        pool_.Give(db);
    else
        pool_.Discard(db);
    if (!ok) return "";
    return probe[2].Changed() == 0 ? "committed" : "aborted";
}

// Says once that the database went away, and once that it is back, naming
// the server last reached: with several hosts in the URL that is the one a
// connection actually went to, which after a failover is another than
// before.
void Runner::Unreachable(const std::string& reason) {
    if (available_.exchange(false))
        std::fprintf(stderr, "pelmic: record %s is not available: %s\n", LastWhere().c_str(),
                     reason.c_str());
}
void Runner::Reachable(PGconn* db) {
    if (available_.load()) return;
    std::string where = Where(db);
    {
        std::lock_guard lock(whereMutex_);
        where_ = where;
    }
    if (!available_.exchange(true))
        std::fprintf(stderr, "pelmic: record %s is available again\n", where.c_str());
}
std::string Runner::LastWhere() {
    std::lock_guard lock(whereMutex_);
    return where_;
}

}  // namespace stores::pg
