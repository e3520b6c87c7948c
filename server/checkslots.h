// The slots in which the dear password checks run, shared out fairly among
// peers: one peer runs at most perPeer checks at once and has at most
// waitingPerPeer more waiting, and a slot that comes free goes to the
// waiting peers in turn. So a peer guessing from many threads holds no
// more than its share, and a first login from another address waits for
// one check at most.
#ifndef SERVER_CHECKSLOTS_H
#define SERVER_CHECKSLOTS_H

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace velmsrv {

class CheckSlots {
public:
    CheckSlots(int total, int perPeer, int waitingPerPeer);

    // Takes a slot for a check of peer, waiting for its turn; false at once
    // when peer has as many checks waiting as it may.
    bool Take(const std::string& peer);
    // Gives back a slot that Take gave peer.
    void Give(const std::string& peer);

private:
    struct Waiter {
        std::condition_variable granted;
        bool done = false;
    };
    struct Peer {
        int running = 0;
        std::deque<Waiter*> waiting;
    };
    void GrantInTurn();
    void Forget(const std::string& peer);

    const int total_, perPeer_;
    const size_t waitingPerPeer_;
    std::mutex mutex_;
    int running_ = 0;
    std::unordered_map<std::string, Peer> peers_;  // those running or waiting
    std::deque<std::string> turns_;                // those waiting, next first
};

}  // namespace velmsrv

#endif
