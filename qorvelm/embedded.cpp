// The embedded transport: runs the server program in this process against
// the user's own database, so it accepts any credentials. The store is
// opened on first use and opened afresh when the database path or the
// time-out changes.
#include "programs/serve.h"
#include "programs/store.h"
#include "qorvelm/log.h"
#include "qorvelm/transport.h"

#include <memory>
#include <mutex>

namespace qorvelm {
namespace {

class Embedded final : public Transport {
public:
    bool Perform(Job& job, std::string& error) override {
        std::shared_ptr<programs::Store> store =
            StoreFor(job.databasePath, BusyTimeoutMs(job.timeoutSeconds));
        if (!store) {
            programs::Refuse(job.area, "The record database could not be opened");
            return true;
        }
        programs::Serve(*store, job.programIndex, job.area);
        return true;
    }

private:
    // A locked database is waited for less than the request's own time-out,
    // so that the operator gets the database's refusal, not a bare time-out.
    static int BusyTimeoutMs(int timeoutSeconds) { return timeoutSeconds * 750; }

    std::shared_ptr<programs::Store> StoreFor(const std::string& path, int busyMs) {
        std::lock_guard lock(mutex_);
        if (store_ && path == path_ && busyMs == busyMs_) return store_;
        std::string error;
        std::shared_ptr<programs::Store> store = programs::OpenSqliteStore(path, busyMs, error);
        if (!store) {
            Log("record database not opened: " + error);
            return nullptr;
        }
        store_ = store;
        path_ = path;
        busyMs_ = busyMs;
        return store_;
    }

    std::mutex mutex_;
    std::shared_ptr<programs::Store> store_;
    std::string path_;
    int busyMs_ = 0;
};

}  // namespace

Transport& EmbeddedTransport() {
    static Embedded* transport = new Embedded;
    return *transport;
}

}  // namespace qorvelm
