/*
 * Counts running checks per peer and in total, and lets Take block until Give hands its caller a
 * slot. A peer stands in turns_ once for as long as it has waiters. All of this state changes
 * under mutex_.
 */
#include "server/checkslots.h"

#include <algorithm>

namespace velmsrv {

CheckSlots::CheckSlots(int total, int perPeer, int waitingPerPeer)
    : total_(std::max(1, total)), perPeer_(std::clamp(perPeer, 1, std::max(1, total))),
      waitingPerPeer_(static_cast<size_t>(std::max(0, waitingPerPeer))) {}

bool CheckSlots::Take(const std::string& peer) {
    std::unique_lock lock(mutex_);
    Peer& p = peers_[peer];
    // A newcomer queues behind its own peer's waiters even when a slot is free.
    if (p.waiting.empty() && p.running < perPeer_ && running_ < total_) {
        ++p.running;
        ++running_;
        return true;
    }
    if (p.waiting.size() >= waitingPerPeer_) {
        Forget(peer);
        return false;
    }
    // Lives on this thread's stack; GrantInTurn takes the pointer off the queue and raises both
    // counts before setting done, so nothing is left to do on waking.
    Waiter me;
    p.waiting.push_back(&me);
    if (p.waiting.size() == 1) turns_.push_back(peer);
    me.granted.wait(lock, [&me] { return me.done; });
    return true;
}

void CheckSlots::Give(const std::string& peer) {
    std::lock_guard lock(mutex_);
    --peers_[peer].running;
    --running_;
    GrantInTurn();
    Forget(peer);
}

// Each round gives one slot to each waiting peer below its share, in
// turn, until the slots or the peers that may have one run out.
void CheckSlots::GrantInTurn() {
    for (bool granted = true; granted && running_ < total_;) {
        granted = false;
        for (size_t n = turns_.size(); n > 0 && running_ < total_; --n) {
            std::string name = std::move(turns_.front());
            turns_.pop_front();
            Peer& p = peers_[name];
            if (p.running < perPeer_) {
                Waiter* next = p.waiting.front();
                p.waiting.pop_front();
                ++p.running;
                ++running_;
                next->done = true;
                // Notified under the lock, so the waiter cannot return and destroy the condition
                // variable during the call.
                next->granted.notify_one();
                granted = true;
            }
            // A peer at its share also goes to the back; a round that grants nothing ends the
            // loop.
            if (!p.waiting.empty()) turns_.push_back(std::move(name));
        }
    }
}

void CheckSlots::Forget(const std::string& peer) {
    auto it = peers_.find(peer);
    if (it != peers_.end() && it->second.running == 0 && it->second.waiting.empty())
        peers_.erase(it);
}

}  // namespace velmsrv
