// The embedded transport: runs the server program in this process against
// the user's own database, so it accepts any credentials. The store is
// opened on first use and opened afresh when the database path changes.
// A request's change commits only while its token can still be claimed in
// the reply table, so that it is either applied and reported done, or
// reported failed and not applied.
#include "programs/serve.h"
#include "programs/store.h"
#include "stores/sqlite/sqlite.h"
#include "qorvelm/log.h"
#include "qorvelm/replies.h"
#include "qorvelm/transport.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <pwd.h>
#include <unistd.h>

namespace qorvelm {
namespace {

// The embedded store is the user's own database: its audit rows name the
// local user (by number when the account has no name) and "embedded".
programs::Caller LocalCaller() {
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buffer[4096];
    getpwuid_r(geteuid(), &pw, buffer, sizeof buffer, &found);
    return {found ? std::string(found->pw_name) : std::to_string(geteuid()), "embedded"};
}

class Embedded final : public Transport {
public:
    bool Perform(Job& job, std::string& error) override {
        programs::Bounds bounds;
        bounds.lockUntil = LockUntil(job);
        bounds.expectedBalance = job.expectedBalance;
        uint64_t token = job.token;
        bounds.mayCommit = [token] { return Replies().Claim(token); };
        std::shared_ptr<programs::Store> store = StoreFor(job.databasePath, BusyMs(bounds));
        if (!store) {
            programs::Refuse(job.area, "The record database could not be opened");
            return true;
        }
        static const programs::Caller caller = LocalCaller();
        // The id goes the same way as over the network, though nothing in
        // process sends a request twice.
        programs::Sending sending{
            std::string(reinterpret_cast<const char*>(job.requestId), sizeof job.requestId)};
        bool answered =
            programs::Serve(*store, job.programIndex, job.area, caller, bounds, &sending);
        ForgetOldRequests(*store);
        if (answered) return true;
        // The SQLite store always knows whether its COMMIT took; should a
        // store not, its outcome is reported as unknown, never as refused.
        job.failure = QOR_ERR_OUTCOME_UNKNOWN;
        error = "the record database did not answer the change's COMMIT";
        return false;
    }

private:
    // The ids the user's own database remembers are forgotten as a server
    // forgets them, a small batch at most once a minute, after a request.
    void ForgetOldRequests(programs::Store& store) {
        Clock::rep now = Clock::now().time_since_epoch().count();
        Clock::rep due = nextForget_.load();
        if (now < due || !nextForget_.compare_exchange_strong(due, now + kForgetEvery.count()))
            return;
        store.ForgetRequests(std::chrono::system_clock::now() - programs::kRememberRequests,
                             programs::kForgetBatch);
    }
    static constexpr Clock::duration kForgetEvery = std::chrono::minutes(1);

    // A locked database is waited for at most three quarters of the
    // request's time-out, so that the operator gets the database's refusal
    // rather than a bare time-out, and never into the last tenth of a second
    // before the deadline, which is left for the work itself.
    static Clock::time_point LockUntil(const Job& job) {
        Clock::time_point now = Clock::now();
        Clock::time_point cap = now + std::chrono::milliseconds(job.timeoutSeconds * 750);
        return std::max(now, std::min(cap, job.deadline - std::chrono::milliseconds(100)));
    }

    static int BusyMs(const programs::Bounds& bounds) {
        return static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(bounds.lockUntil - Clock::now())
                .count());
    }

    std::shared_ptr<programs::Store> StoreFor(const std::string& path, int busyMs) {
        std::lock_guard lock(mutex_);
        if (store_ && path == path_) return store_;
        std::string error;
        std::shared_ptr<programs::Store> store = stores::OpenSqliteStore(path, busyMs, error);
        if (!store) {
            Log("record database not opened: " + error);
            return nullptr;
        }
        store_ = store;
        path_ = path;
        return store_;
    }

    std::mutex mutex_;
    std::atomic<Clock::rep> nextForget_{0};
    std::shared_ptr<programs::Store> store_;
    std::string path_;
};

}  // namespace

Transport& EmbeddedTransport() {
    static Embedded* transport = new Embedded;
    return *transport;
}

}  // namespace qorvelm
