// The idle connections of a store's pool. A thread gets back the connection
// it gave back last while that one is idle, else the one given back last:
// a connection that stays with one thread keeps its memory (and, for a
// database server, its backend process) warm next to that thread, where a
// connection passed from thread to thread is woken and read from another
// CPU each time.
#ifndef STORES_IDLECONNECTIONS_H
#define STORES_IDLECONNECTIONS_H

#include <algorithm>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace stores {

template <class Connection> class IdleConnections {
public:
    void Give(Connection db) {
        std::lock_guard lock(mutex_);
        idle_.push_back({std::move(db), std::this_thread::get_id()});
    }
    // False when none is idle.
    bool Take(Connection& db) {
        std::lock_guard lock(mutex_);
        if (idle_.empty()) return false;
        auto own = std::find_if(idle_.begin(), idle_.end(), [](const Idle& i) {
            return i.lastUser == std::this_thread::get_id();
        });
        if (own == idle_.end()) own = idle_.end() - 1;
        db = std::move(own->db);
        if (own != idle_.end() - 1) *own = std::move(idle_.back());
        idle_.pop_back();
        return true;
    }
    // Every idle connection, for the caller to close.
    std::vector<Connection> TakeAll() {
        std::vector<Idle> idle;
        {
            std::lock_guard lock(mutex_);
            idle.swap(idle_);
        }
        std::vector<Connection> all;
        for (Idle& i : idle) all.push_back(std::move(i.db));
        return all;
    }

private:
    struct Idle {
        Connection db;
        std::thread::id lastUser;
    };
    std::mutex mutex_;
    std::vector<Idle> idle_;
};

}  // namespace stores

#endif
