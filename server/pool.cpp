/*
 * Runs posted work on a fixed set of threads, which take it from one queue in the order posted.
 */
#include "server/pool.h"

#include <pthread.h>

namespace velmsrv {

Pool::Pool(int threads) {
    for (int i = 0; i < threads; ++i)
        threads_.emplace_back([this] {
            pthread_setname_np(pthread_self(), "velmsrv-work");  // as top -H shows it
            Loop();
        });
}

Pool::~Pool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void Pool::Post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(work));
    }
    ready_.notify_one();
}

void Pool::Loop() {
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !work_.empty(); });
            // Empty here means stopping: while work is left, even a stopping pool goes on taking
            // it.
            if (work_.empty()) return;
            work = std::move(work_.front());
            work_.pop_front();
        }
        // Run outside the lock, so that other threads can post and take work meanwhile.
        work();
    }
}

}  // namespace velmsrv
