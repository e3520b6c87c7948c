// Forgets the request ids a store remembers once they are older than any
// client still sending them again could be (programs::kRememberRequests),
// on a thread of its own: a small batch at a time with a pause between, so
// that the store's write lock is never held long and requests go first.
#ifndef SERVER_REQUESTPRUNER_H
#define SERVER_REQUESTPRUNER_H

#include "programs/store.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace velmsrv {

class RequestPruner {
public:
    // How often it looks, and how long it rests between two full batches.
    static constexpr auto kPeriod = std::chrono::seconds(30);
    static constexpr auto kBetweenBatches = std::chrono::milliseconds(50);

    explicit RequestPruner(programs::Store& store) : store_(store) {}
    ~RequestPruner() { Stop(); }
    void Start();
    void Stop();

private:
    void Loop();
    // Waits for d or Stop; false once stopped.
    bool Rest(std::chrono::steady_clock::duration d);

    programs::Store& store_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace velmsrv

#endif
