// WriterTurn: one writer of a process at a time, each waiting for its turn
// no longer than a deadline. It serves std::unique_lock as a timed mutex
// does (try_lock_until, unlock), but is built on a mutex and a condition
// variable: std::timed_mutex waits in pthread_mutex_clocklock, which the
// thread sanitizer of GCC 12 does not see, so it would take every turn's
// end for the unlock of a mutex never locked and miss the order the turns
// give; a condition variable's timed wait it does see.
#ifndef STORES_SQLITE_WRITERTURN_H
#define STORES_SQLITE_WRITERTURN_H

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace stores {

class WriterTurn {
public:
    bool try_lock_until(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        if (!free_.wait_until(lock, deadline, [this] { return !taken_; })) return false;
        taken_ = true;
        return true;
    }
    void unlock() {
        {
            std::lock_guard lock(mutex_);
            taken_ = false;
        }
        free_.notify_one();
    }

private:
    std::mutex mutex_;
    std::condition_variable free_;
    bool taken_ = false;
};

}  // namespace stores

#endif
