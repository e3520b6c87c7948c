// The users of the record server in the PostgreSQL database: each change one
// transaction on the store's runner, a lookup its one statement, each
// statement prepared on the connection it runs on.
#include "stores/postgres/runner.h"

#include <mutex>

namespace stores::pg {
namespace {

using programs::UserResult;

// Adapts the user operations to transactions on a shared runner. Add, Remove and SetHash go
// through Change, while Hash and List go through Select. Both hand the runner a body that sends
// one statement, and Answer turns what the runner reports into a UserResult. Text for a failure is
// kept under a mutex until Error fetches it, so concurrent callers share one text, that of the
// latest failure.
class PgUsers final : public programs::Users {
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
    // The caller's hash is assigned only when a row came back, so it keeps its old value on
    // NotFound or a failure.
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
    UserResult Change(const char* sql, const std::vector<std::string>& params) {
        // Non-null bounds make Perform treat the body as a change; Select passes null for a read.
        Bounds always;
        StoreResult r = runner_->Perform(&always, [&](Txn& t) {
            std::vector<Result> change = t.Together({{sql, Params(params, false)}});
            // Empty means the change has already ended or the exchange failed with its reason kept
            // in t, so there is no result to look at.
            if (change.empty()) return StoreResult::Failed;
            // An UPDATE or DELETE that matches no row still succeeds in SQL, so only the row count
            // tells an unknown user ID: 0 gives NotFound, 1 gives Ok.
            if (change[0].Ok())
                return change[0].Changed() == 0 ? StoreResult::NotFound : StoreResult::Ok;
            // SQLSTATE 23505 is a unique violation: the user ID is already there. It is an
            // ordinary answer, so it is returned before t.Run would record it as a failure.
            if (change[0].State() == "23505") return StoreResult::Duplicate;
            t.Run(change[0]);
            return StoreResult::Failed;
        });
        return Answer(r);
    }
    UserResult Select(const char* sql, const std::vector<std::string>& params,
                      std::vector<std::string>& rows) {
        StoreResult r = runner_->Perform(nullptr, [&](Txn& t) {
            std::vector<Result> sel = t.Together({{sql, Params(params, true)}});
            if (!RunAll(t, sel)) return StoreResult::Failed;
            // The runner may run the body again, so rows left by an earlier attempt are dropped
            // first, or they would be listed twice.
            rows.clear();
            for (int i = 0; i < sel[0].Rows(); ++i) rows.push_back(sel[0].Text(i, 0));
            return StoreResult::Ok;
        });
        return Answer(r);
    }
    UserResult Answer(StoreResult r) {
        switch (r) {
        case StoreResult::Ok: return UserResult::Ok;
        case StoreResult::NotFound: return UserResult::NotFound;
        case StoreResult::Duplicate: return UserResult::Exists;
        case StoreResult::Unknown: return UserResult::Unknown;
        default: break;
        }
        // Only outcomes that end as Failed get here; the cases above return without the lock and
        // leave the earlier text in place.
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

}  // namespace

std::unique_ptr<programs::Users> MakeUsers(std::shared_ptr<Runner> runner) {
    return std::make_unique<PgUsers>(std::move(runner));
}

}  // namespace stores::pg
