// The failures of credential checks and the pauses they earn: per user ID
// and peer (a user guessed from one address) and per peer alone (one
// address guessing many user IDs, known or not). A success clears the count
// of its user and peer, never the peer's own. Both tables are bounded; when
// one is full, the entry that failed least recently is forgotten, never the
// one being counted, so a flood of new names does not wipe the counts that
// matter, and the peer's own count outlives the forgetting of its users'.
#ifndef SERVER_PAUSES_H
#define SERVER_PAUSES_H

#include "server/authlimits.h"

#include <chrono>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

namespace velmsrv {

class Pauses {
public:
    using Clock = std::chrono::steady_clock;

    explicit Pauses(const AuthLimits& limits) : limits_(limits) {}

    // What is left at now of the pause of userid from peer or of peer as a
    // whole, whichever ends later; zero when neither is paused.
    Clock::duration Left(const std::string& userid, const std::string& peer, Clock::time_point now);
    void Failed(const std::string& userid, const std::string& peer, Clock::time_point now);
    void Succeeded(const std::string& userid, const std::string& peer);

private:
    struct Count {
        double level = 0;  // failures counted (for a peer: after the leak)
        Clock::time_point last{};
        Clock::time_point pausedUntil{};
    };
    // Counts by key, with the order in which they last failed.
    class Table {
    public:
        Count* Find(const std::string& key);
        // The count of key, made if need be and moved to the newest end.
        Count& Touch(const std::string& key, Clock::time_point now, const AuthLimits& limits);
        void Erase(const std::string& key);

    private:
        using Order = std::list<std::pair<std::string, Count>>;
        Order order_;  // least recently failed first
        std::unordered_map<std::string, Order::iterator> index_;
    };

    Clock::time_point PauseFrom(Clock::time_point now, double beyond) const;

    AuthLimits limits_;
    std::mutex mutex_;
    Table pairs_;  // key: user ID, a zero byte, peer (a user ID holds no zero byte)
    Table peers_;
};

}  // namespace velmsrv

#endif
