// A fixed set of threads that run the calls' work, so that a call waiting
// for the database never holds one of gRPC's own threads.
#ifndef SERVER_POOL_H
#define SERVER_POOL_H

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velmsrv {

class Pool {
public:
    explicit Pool(int threads);
    ~Pool();  // runs what is queued, then joins
    void Post(std::function<void()> work);

private:
    void Loop();
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> work_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace velmsrv

#endif
