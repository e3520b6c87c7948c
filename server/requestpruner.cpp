/*
 * One thread alternates batches on the store with waits on wake_; stopping_, guarded by mutex_,
 * ends it at the next wait, so Stop blocks for at most the batch in progress.
 */
#include "server/requestpruner.h"

#include "server/log.h"

#include <pthread.h>

namespace velmsrv {

void RequestPruner::Start() {
    if (thread_.joinable()) return;
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "velmsrv-prune");
        Loop();
    });
}

void RequestPruner::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool RequestPruner::Rest(std::chrono::steady_clock::duration d) {
    std::unique_lock lock(mutex_);
    return !wake_.wait_for(lock, d, [this] { return stopping_; });
}

void RequestPruner::Loop() {
    bool failing = false;
    do {
        for (;;) {
            auto before = std::chrono::system_clock::now() - programs::kRememberRequests;
            int forgotten = store_.ForgetRequests(before, programs::kForgetBatch);
            // Logged only when failures begin: a lasting outage gives one line, and another
            // follows only after a batch has succeeded.
            if (forgotten < 0 && !failing) Log("remembered request ids could not be pruned");
            failing = forgotten < 0;
            // A negative result ends the round too, so a failed batch is retried after kPeriod.
            if (forgotten < programs::kForgetBatch) break;
            if (!Rest(kBetweenBatches)) return;
        }
    } while (Rest(kPeriod));
}

}  // namespace velmsrv
