#include "server/health.h"

#include "server/log.h"

namespace velmsrv {
namespace {

constexpr auto kCheckEvery = std::chrono::seconds(1);

}  // namespace

HealthWatch::HealthWatch(programs::Store& store, HealthService& health)
    : store_(store), health_(health) {
    thread_ = std::thread([this] { Loop(); });
}

HealthWatch::~HealthWatch() { Stop(); }

void HealthWatch::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        health_.Shutdown();
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

// The service starts SERVING; the status is set when the answer changes,
// under the lock, so that a check that ends as the stop begins cannot say
// SERVING after it.
void HealthWatch::Loop() {
    bool serving = true;
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        lock.unlock();
        bool reachable = store_.Check() == programs::StoreResult::Ok;
        lock.lock();
        if (stopping_) break;
        if (reachable != serving) {
            Log(reachable ? "the store can be reached again: serving"
                          : "the store cannot be reached: not serving");
            serving = reachable;
            health_.SetServing(serving);
        }
        FlushRepeats();
        wake_.wait_for(lock, kCheckEvery, [this] { return stopping_; });
    }
}

}  // namespace velmsrv
