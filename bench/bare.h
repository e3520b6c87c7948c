// The bare side of the round trips: the least a request can cost. Workers
// with their own connection and statements prepared once take a 131-byte
// area, do the same work as the store with the same durability (an update's
// request id and expected balance too), and post the completion to the GUI
// thread's queue. Updates are serialised in-process, the best way to share
// SQLite's one write lock.
#ifndef BENCH_BARE_H
#define BENCH_BARE_H

#include "commarea/commarea.h"
#include "pm/pm.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace bench {

enum class BareKind { Read, Update };

class BarePool {
public:
    BarePool(const std::string& path, BareKind kind, int workers, HWND hwnd, ULONG msg);
    ~BarePool();
    BarePool(const BarePool&) = delete;
    BarePool& operator=(const BarePool&) = delete;

    bool Ok() const { return ok_; }
    int Failures() const { return failures_; }
    void Submit(const _COMMAREA& area);

private:
    void Work(struct BareConnection& conn);

    BareKind kind_;
    HWND hwnd_;
    ULONG msg_;
    bool ok_ = true;
    int failures_ = 0;
    std::mutex mutex_;
    std::mutex writer_;
    std::condition_variable ready_;
    std::deque<_COMMAREA> jobs_;
    std::unordered_set<std::string> seen_;  // the request ids written, under writer_
    bool stop_ = false;
    std::vector<struct BareConnection*> connections_;
    std::vector<std::thread> threads_;
};

}  // namespace bench

#endif
