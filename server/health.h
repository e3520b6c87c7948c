// What the standard gRPC health service says: SERVING while the store can
// be reached, NOT_SERVING while it cannot and from the start of a stop's
// drain on. The store is asked once a second, on a thread of its own.
#ifndef SERVER_HEALTH_H
#define SERVER_HEALTH_H

#include "programs/store.h"

#include "server/healthservice.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace velmsrv {

class HealthWatch {
public:
    HealthWatch(programs::Store& store, HealthService& health);
    ~HealthWatch();  // Stop()

    // NOT_SERVING from now on, whatever the store says (the health
    // service's watchers hear it, and their streams end); ends the watch.
    void Stop();

private:
    void Loop();

    programs::Store& store_;
    HealthService& health_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace velmsrv

#endif
