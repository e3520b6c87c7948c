// How the PostgreSQL backend runs an operation: one transaction on a
// connection lent by the store's pool, run again after a lost race or
// connection while attempts and time are left.
#ifndef STORES_POSTGRES_RUNNER_H
#define STORES_POSTGRES_RUNNER_H

#include "programs/store.h"
#include "programs/users.h"
#include "stores/postgres/connection.h"
#include "stores/postgres/result.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace stores::pg {

using programs::Admission;
using programs::Bounds;
using programs::StoreResult;

// What one run of a transaction came to: a result to report, or a reason to
// run it again.
struct Attempt {
    Attempt(StoreResult r, bool runAgain = false, std::string why = {})
        : result(r), again(runAgain), reason(std::move(why)) {}
    StoreResult result;
    bool again;
    std::string reason;  // why the database is not available
};

// One statement of several sent together, with its parameters.
struct Statement {
    const char* sql;
    Params params;
};

class Runner;

// One transaction on a lent connection. A statement that fails leaves its
// SQLSTATE and message here, and the body then returns StoreResult::Failed.
//
// A change of records sends its statements in two exchanges with the
// server: Together, which carries the change's opening ahead of them (BEGIN,
// the lock time-out, the admission's lookup, the request id's claim), and
// Commit, which carries the reply to remember and the COMMIT after them.
class Txn {
public:
    explicit Txn(PGconn* db) : db_(db) {}
    PGconn* db() const { return db_; }

    // True when the statement succeeded; otherwise keeps its failure.
    bool Run(const Result& r) {
        if (r.Ok()) return true;
        state_ = r.State();
        constraint_ = r.Constraint();
        message_ = OneLine(PQerrorMessage(db_));
        if (message_.empty()) message_ = r.Message();
        return false;
    }
    // The exchange with the server broke off in a way that leaves the
    // connection unfit for another transaction.
    void Break() {
        broken_ = true;
        message_ = OneLine(PQerrorMessage(db_));
    }
    // The server turned out to be a standby, which takes no change.
    void Standby() {
        state_ = kReadOnly;
        message_ = kStandbyText;
    }
    bool Broken() const { return broken_; }
    const std::string& State() const { return state_; }
    const std::string& Constraint() const { return constraint_; }
    const std::string& Message() const { return message_; }

    // A change's statements in one exchange, after its opening when that has
    // not gone out yet: their results in order. Empty when the change has
    // ended (Ended: the opening refused it, or it was repeated) or the
    // exchange failed (the failure kept); the body then returns Failed.
    std::vector<Result> Together(const std::vector<Statement>& statements);
    // A change's last statements, with the reply to remember and the COMMIT,
    // in one exchange. Failed, with the failure kept, when one of statements
    // failed: nothing is committed and the body says what that means.
    // Otherwise the change has ended, and this is its result.
    StoreResult Commit(const std::vector<Statement>& statements);
    bool Ended() const { return end_.has_value(); }

private:
    friend class Runner;
    PGconn* db_;
    bool broken_ = false;
    std::string state_;
    std::string constraint_;
    std::string message_;
    // A change of records: its runner, bounds and request id, whether its
    // opening has gone out, and its end once it had one.
    Runner* runner_ = nullptr;
    const Bounds* bounds_ = nullptr;
    programs::Once* once_ = nullptr;
    bool opened_ = true;
    std::optional<Attempt> end_;
};

// Runs the statements in one exchange with the server rather than one
// each (libpq's pipeline), each prepared on the connection the first time
// it runs there: their results in order, a failed one followed by the
// aborted rest. Empty, with t broken, when the exchange failed.
std::vector<Result> ExecTogether(Txn& t, const std::vector<Statement>& statements);

// Runs every statement that t's results hold, keeping the first failure.
bool RunAll(Txn& t, std::vector<Result>& results);

// The stored password hash of a user ID.
inline constexpr const char* kHashSql = "SELECT hash FROM velm_user WHERE userid = $1";

// The admission's lookup of its user ID's hash, by the ID's exact bytes.
Statement HashLookup(const Admission& admission);

// The admission's verdict on the hash in the column of the lookup's first
// row (no row, or null: no such user).
bool Admitted(const Admission& admission, const Result& lookup, int column = 0);

// What an operation does within its transaction, borrowed for the call (no
// copy, no allocation): Ok, or why not.
class Body {
public:
    template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, Body>)
        Body(F&& f)  // NOLINT: a lambda converts to it
        : f_(const_cast<void*>(static_cast<const void*>(&f))),
          call_([](void* p, Txn& t) { return (*static_cast<std::remove_reference_t<F>*>(p))(t); }) {
    }
    StoreResult operator()(Txn& t) const { return call_(f_, t); }

private:
    void* f_;
    StoreResult (*call_)(void*, Txn&);
};

// Runs the transactions of a store on its pool, with the server going away
// and coming back said once each on standard error.
class Runner {
public:
    Runner(PGconn* first, const std::string& uri, int busyTimeoutMs);

    // Runs body as a change within bounds (a read when bounds is null).
    StoreResult Perform(const Bounds* bounds, Body body);
    // The same for a change of records, which claims an id of its own when
    // its bounds bring none, so that a COMMIT whose answer is lost can be
    // asked about (AskAbout). Other changes (users, pruning) are Unknown then.
    StoreResult PerformChange(const Bounds& bounds, Body body);

private:
    StoreResult Run(const Bounds* bounds, Body body, bool ownId);
    Attempt Once(const Bounds* bounds, Body body, bool ownId);
    friend class Txn;
    static std::vector<Statement> Opening(const Bounds& bounds, const programs::Once* once);
    std::vector<Result> Open(Txn& t, const std::vector<Statement>& statements);
    Attempt Repeat(Txn& t, programs::Once& once);
    StoreResult CommitChange(Txn& t, const std::vector<Statement>& statements);
    Attempt Committed(Txn& t, const Result* commit);
    using Clock = std::chrono::steady_clock;
    Attempt Finish(Txn& t, StoreResult r, bool rollback);
    Attempt Failure(Txn& t, StoreResult r);
    Attempt AskAbout(const std::string& id, Clock::time_point until);
    std::string IdStatus(const std::string& id);
    void Unreachable(const std::string& reason);
    void Reachable(PGconn* db);
    std::string LastWhere();

    Pool pool_;
    std::mutex whereMutex_;
    std::string where_;  // the server last reached
    std::atomic<bool> available_{true};
};

// A runner on a pool whose first connection found the record tables at
// this program's version; null, with the reason in error, when there is
// none (defined with the schema).
std::shared_ptr<Runner> OpenRunner(const std::string& uri, int busyTimeoutMs, std::string& error);

// The record operations and the users on a runner.
std::unique_ptr<programs::Store> MakeStore(std::shared_ptr<Runner> runner);
std::unique_ptr<programs::Users> MakeUsers(std::shared_ptr<Runner> runner);

}  // namespace stores::pg

#endif
