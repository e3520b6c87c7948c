/*
 * Decides whether a call's user ID and password are good, using an expensive hash check only when
 * no remembered success answers the question. Check does the whole job: it looks for a pause,
 * fetches the stored hash, tries the memory, then runs the slow check and records the outcome.
 * Admit is the short path for a caller that already holds the stored hash, and it leaves the
 * undecided cases to Check. One mutex guards both maps and the count of running checks; it is not
 * held during hashing or while the user table is read.
 */
#include "server/auth.h"

#include "server/password.h"

#include <sodium.h>

namespace velmsrv {
namespace {

// Both maps are keyed by data from callers, so they need an upper size. The failure map can grow
// faster, since unknown names and every peer get entries of their own.
constexpr size_t kMaxRemembered = 10000;
constexpr size_t kMaxFailurePairs = 65536;
constexpr auto kForgetFailuresAfter = std::chrono::hours(1);

// Makes room for one insertion. Expired entries go first; if none has expired, the first in key
// order is dropped, which need not be the oldest. Callers hold mutex_.
template <class Map, class Expired> void PruneWhenFull(Map& map, size_t max, Expired expired) {
    if (map.size() < max) return;
    for (auto it = map.begin(); it != map.end();)
        it = expired(it->second) ? map.erase(it) : std::next(it);
    if (map.size() >= max) map.erase(map.begin());
}

}  // namespace

Authenticator::Authenticator(programs::Users& users, AuthLimits limits)
    : users_(users), limits_(limits) {
    // A fresh random key for each instance makes the digests useless outside it.
    randombytes_buf(key_.data(), key_.size());
}

AuthResult Authenticator::Check(const std::string& userid, const std::string& password,
                                const std::string& peer, std::string& reason) {
    std::string pair = PairOf(userid, peer);
    // Comes first, so a paused pair costs neither a table lookup nor a hash check, and even the
    // right password is refused until the pause ends.
    if (PausedFor(pair, reason)) return AuthResult::Paused;
    std::string hash;
    programs::UserResult found = users_.Hash(userid, hash);
    if (found == programs::UserResult::Failed) {
        reason = "the user table could not be read: " + users_.Error();
        return AuthResult::Failed;
    }
    if (found == programs::UserResult::NotFound) {
        // Unknown names count as failures too, so guessing names is slowed like guessing
        // passwords.
        Failed(pair);
        reason = "unknown user";
        return AuthResult::Refused;
    }
    Digest digest = DigestOf(password);
    // The cheap test must stand on the left, since it spares the slow one. Either way Remember
    // runs again, so every successful Check moves the expiry forward; Admit does not.
    if (Remembers(userid, hash, digest) || SlowCheck(hash, password)) {
        Remember(userid, hash, digest);
        Succeeded(pair);
        return AuthResult::Ok;
    }
    Failed(pair);
    reason = "wrong password";
    return AuthResult::Refused;
}

AuthResult Authenticator::Admit(const std::string& userid, const Digest& digest,
                                const std::string& peer, const std::string* hash,
                                std::string& reason) {
    if (!hash) {
        Failed(PairOf(userid, peer));
        reason = "unknown user";
        return AuthResult::Refused;
    }
    // Not counted as a failure: the password may be right but not remembered. The Check that
    // follows counts it if it is wrong.
    if (!Remembers(userid, *hash, digest)) return AuthResult::Unsure;
    Succeeded(PairOf(userid, peer));
    return AuthResult::Ok;
}

// Needs no lock, because key_ is not changed after the constructor.
Authenticator::Digest Authenticator::DigestOf(const std::string& password) const {
    Digest digest{};
    crypto_generichash(digest.data(), digest.size(),
                       reinterpret_cast<const unsigned char*>(password.data()), password.size(),
                       key_.data(), key_.size());
    return digest;
}

bool Authenticator::Remembers(const std::string& userid, const std::string& hash,
                              const Digest& digest) {
    std::lock_guard lock(mutex_);
    auto it = remembered_.find(userid);
    if (it == remembered_.end()) return false;
    const Remembered& r = it->second;
    // Comparing the stored hash makes a password change take effect at once, without anyone having
    // to clear this map.
    if (r.hash != hash || Clock::now() >= r.until) {
        remembered_.erase(it);  // the password was changed, or the time is up
        return false;
    }
    // Compares in constant time. A mismatch leaves the entry in place, so a wrong guess does not
    // cost the real user the remembered check.
    return sodium_memcmp(r.digest.data(), digest.data(), digest.size()) == 0;
}

void Authenticator::Remember(const std::string& userid, const std::string& hash,
                             const Digest& digest) {
    std::lock_guard lock(mutex_);
    Clock::time_point now = Clock::now();
    PruneWhenFull(remembered_, kMaxRemembered,
                  [now](const Remembered& r) { return now >= r.until; });
    remembered_[userid] = Remembered{hash, digest, now + limits_.remember};
}

bool Authenticator::PausedFor(const std::string& key, std::string& reason) {
    std::lock_guard lock(mutex_);
    auto it = failures_.find(key);
    if (it == failures_.end()) return false;
    auto left = it->second.pausedUntil - Clock::now();
    if (left <= Clock::duration::zero()) return false;
    // Rounded up, so that a remainder of 200 ms reads as 1 s and not 0 s.
    auto seconds = std::chrono::ceil<std::chrono::seconds>(left).count();
    reason =
        "too many failed attempts from this peer; refused for " + std::to_string(seconds) + " s";
    return true;
}

void Authenticator::Failed(const std::string& key) {
    std::lock_guard lock(mutex_);
    Clock::time_point now = Clock::now();
    PruneWhenFull(failures_, kMaxFailurePairs,
                  [now](const Failures& f) { return now - f.last > kForgetFailuresAfter; });
    Failures& f = failures_[key];
    // A pair that has been quiet for over an hour starts again from zero, even if its entry was
    // never pruned.
    if (now - f.last > kForgetFailuresAfter) f = Failures{};
    f.last = now;
    // With the default limits, failures one to four cause no pause. The fifth gives 1 s, the sixth
    // 2 s, the fourteenth 512 s, and the fifteenth would give 1024 s but is cut to 900 s. Capping
    // the shift at 20 keeps the multiplication from overflowing however high the count goes.
    int beyond = ++f.count - limits_.freeFailures;
    if (beyond <= 0) return;
    auto pause = limits_.firstPause * (1LL << std::min(beyond - 1, 20));
    f.pausedUntil = now + std::min<std::chrono::seconds>(pause, limits_.longestPause);
}

void Authenticator::Succeeded(const std::string& key) {
    std::lock_guard lock(mutex_);
    failures_.erase(key);
}

// Waits for a free slot, then verifies with the mutex released, so that other calls can use the
// maps meanwhile. The count is lowered under the mutex again, and one waiter is woken because one
// slot came free.
bool Authenticator::SlowCheck(const std::string& hash, const std::string& password) {
    {
        std::unique_lock lock(mutex_);
        checkDone_.wait(lock, [this] { return checksRunning_ < limits_.concurrentChecks; });
        ++checksRunning_;
    }
    bool ok = VerifyPassword(hash, password);
    {
        std::lock_guard lock(mutex_);
        --checksRunning_;
    }
    checkDone_.notify_one();
    return ok;
}

}  // namespace velmsrv
