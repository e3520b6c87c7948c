/*
 * Counts failed credential checks and turns them into pauses that double. Failed raises two
 * counts, one for the user ID with its peer and one for the peer, and Left reports the longer
 * remaining pause. Each table pairs a list ordered by last failure with an index of iterators into
 * it, and the two must change together. One mutex guards both tables.
 */
#include "server/pauses.h"

#include <algorithm>
#include <cmath>

namespace velmsrv {
namespace {

// The zero byte keeps "ab" from "c" apart from "a" from "bc".
std::string PairOf(const std::string& userid, const std::string& peer) {
    return userid + '\0' + peer;
}

Pauses::Clock::duration LeftOf(const auto* count, Pauses::Clock::time_point now) {
    if (!count || count->pausedUntil <= now) return Pauses::Clock::duration::zero();
    return count->pausedUntil - now;
}

}  // namespace

Pauses::Count* Pauses::Table::Find(const std::string& key) {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &it->second->second;
}

Pauses::Count& Pauses::Table::Touch(const std::string& key, Clock::time_point now,
                                    const AuthLimits& limits) {
    if (auto it = index_.find(key); it != index_.end()) {
        // splice moves the node without copying it, so the iterator in index_ stays valid.
        order_.splice(order_.end(), order_, it->second);
        return it->second->second;
    }
    auto forgotten = [&](const Count& c) {
        return now - c.last > limits.forgetAfter && now >= c.pausedUntil;
    };
    // The front failed longest ago, so the loop can stop at the first entry worth keeping. At the
    // size limit even a paused entry goes.
    while (!order_.empty() &&
           (forgotten(order_.front().second) || order_.size() >= limits.failureEntries)) {
        index_.erase(order_.front().first);
        order_.pop_front();
    }
    order_.emplace_back(key, Count{});
    index_[key] = std::prev(order_.end());
    return order_.back().second;
}

void Pauses::Table::Erase(const std::string& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return;
    order_.erase(it->second);
    index_.erase(it);
}

Pauses::Clock::duration Pauses::Left(const std::string& userid, const std::string& peer,
                                     Clock::time_point now) {
    std::lock_guard lock(mutex_);
    return std::max(LeftOf(pairs_.Find(PairOf(userid, peer)), now), LeftOf(peers_.Find(peer), now));
}

// The first failure beyond the free ones pauses for the first pause, each
// further one for twice the one before, never longer than the longest.
Pauses::Clock::time_point Pauses::PauseFrom(Clock::time_point now, double beyond) const {
    if (beyond < 1) return {};
    // With beyond at 3 this gives 2 doublings, four times the first pause. The cap of 20 keeps the
    // shift from overflowing.
    int doublings = std::min(static_cast<int>(beyond) - 1, 20);
    auto pause = limits_.firstPause * (1LL << doublings);
    return now + std::min<std::chrono::seconds>(pause, limits_.longestPause);
}

void Pauses::Failed(const std::string& userid, const std::string& peer, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    Count& pair = pairs_.Touch(PairOf(userid, peer), now, limits_);
    // Touch evicts only when it adds a key, so an outdated count can still be found here and
    // starts afresh.
    if (now - pair.last > limits_.forgetAfter) pair = Count{};
    pair.last = now;
    ++pair.level;
    pair.pausedUntil =
        std::max(pair.pausedUntil, PauseFrom(now, pair.level - limits_.freeFailures));

    Count& own = peers_.Touch(peer, now, limits_);
    std::chrono::duration<double> since = now - own.last;
    // The level drops by one per peerLeak elapsed: 3 becomes 1 after two of them, then 2 with this
    // failure. A default last marks a new entry, with nothing to leak.
    if (own.last != Clock::time_point{})
        own.level = std::max(0.0, own.level - since / limits_.peerLeak);
    own.last = now;
    ++own.level;
    own.pausedUntil =
        std::max(own.pausedUntil, PauseFrom(now, std::floor(own.level) - limits_.freePeerFailures));
}

void Pauses::Succeeded(const std::string& userid, const std::string& peer) {
    std::lock_guard lock(mutex_);
    pairs_.Erase(PairOf(userid, peer));
}

}  // namespace velmsrv
