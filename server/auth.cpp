/*
 * Decides logins by the cheapest means that will do: a pause refuses first, then a remembered
 * success answers, and only after that does a password verification run in a slot. Check walks
 * this whole path and tells pauses_ the outcome, while Admit takes just the remembered step for a
 * caller that already has the stored hash. mutex_ guards remembered_ and running_ and is not held
 * during the slow verification, so remembered logins go on meanwhile.
 */
#include "server/auth.h"

#include "server/password.h"

#include <sodium.h>

#include <algorithm>

namespace velmsrv {
namespace {

constexpr size_t kMaxRemembered = 10000;

// At max entries the expired ones go; if the map is still full, the first in key order goes
// whatever its age, which leaves room for one more. The caller holds the lock that guards the map.
void PruneWhenFull(std::map<std::string, auto>& map, size_t max, auto expired) {
    if (map.size() < max) return;
    for (auto it = map.begin(); it != map.end();)
        it = expired(it->second) ? map.erase(it) : std::next(it);
    if (map.size() >= max) map.erase(map.begin());
}

// A hash of a random password, made as every user's is, so that checking
// against it costs what checking against theirs does.
std::string DummyHash() {
    unsigned char secret[16];
    randombytes_buf(secret, sizeof secret);
    std::string password(reinterpret_cast<const char*>(secret), sizeof secret), hash;
    sodium_memzero(secret, sizeof secret);
    if (!HashPassword(password, hash)) hash.clear();
    Wipe(password);
    return hash;
}

// One peer may run half the slots' checks at once and have about half the
// call threads running or waiting for checks (one more waiting if that is
// none), never all of them: a call of another peer always finds a thread
// and a slot.
int PerPeer(const AuthLimits& limits) { return std::max(1, limits.concurrentChecks / 2); }
// With the default 4 checks and 8 threads, 2 run and min(max(1, 4 - 2), 7 - 2) = 2 wait. With 2
// threads the inner result is 1 - 2 = -1, which the outer max turns into 0.
int WaitingPerPeer(const AuthLimits& limits) {
    int running = PerPeer(limits), threads = limits.callThreads;
    return std::max(0, std::min(std::max(1, threads / 2 - running), threads - 1 - running));
}

}  // namespace

Authenticator::Authenticator(programs::Users& users, AuthLimits limits)
    : users_(users), limits_(limits), dummyHash_(DummyHash()), pauses_(limits),
      slots_(limits.concurrentChecks, PerPeer(limits), WaitingPerPeer(limits)) {
    randombytes_buf(key_.data(), key_.size());
}

AuthResult Authenticator::Check(const std::string& userid, const std::string& password,
                                const std::string& peer, std::string& reason) {
    if (Paused(userid, peer, reason)) return AuthResult::Paused;
    std::string hash;
    programs::UserResult found = users_.Hash(userid, hash);
    if (found == programs::UserResult::Failed) {
        reason = "the user table could not be read: " + users_.Error();
        return AuthResult::Failed;
    }
    bool known = found == programs::UserResult::Ok;
    Digest digest = DigestOf(password);
    AuthResult result = AuthResult::Ok;
    if (!known || !Remembers(userid, hash, digest))
        result = Verify(userid, known ? hash : dummyHash_, digest, password, peer);
    // Even a match with the dummy hash ends as UnknownUser, so the Ok case below has a real user
    // and hash. Busy stays, as nothing was checked and no failure may be counted.
    if (!known && result != AuthResult::Busy) result = AuthResult::UnknownUser;
    switch (result) {
    case AuthResult::Ok:
        // Runs after a remembered hit as well, which moves the entry's end to a full
        // limits_.remember from now; Admit leaves the end where it is.
        Remember(userid, hash, digest);
        pauses_.Succeeded(userid, peer);
        return result;
    case AuthResult::Busy:
        reason = "too many logins from this peer are being checked at once";
        return result;
    default:
        pauses_.Failed(userid, peer, Clock::now());
        reason = known ? "wrong password" : "unknown user";
        return result;
    }
}

AuthResult Authenticator::Admit(const std::string& userid, const Digest& digest,
                                const std::string& peer, const std::string* hash) {
    if (!hash || !Remembers(userid, *hash, digest)) return AuthResult::Unsure;
    pauses_.Succeeded(userid, peer);
    return AuthResult::Ok;
}

bool Authenticator::Paused(const std::string& userid, const std::string& peer,
                           std::string& reason) {
    auto left = pauses_.Left(userid, peer, Clock::now());
    if (left <= Clock::duration::zero()) return false;
    // Rounded up, so that a pause with 0.2 s left reads 1 s and not 0 s.
    auto seconds = std::chrono::ceil<std::chrono::seconds>(left).count();
    reason =
        "too many failed attempts from this peer; refused for " + std::to_string(seconds) + " s";
    return true;
}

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
    if (r.hash != hash || Clock::now() >= r.until) {
        remembered_.erase(it);  // the password was changed, or the time is up
        return false;
    }
    // A different digest leaves the entry in place, so a mistyped password does not cost the user
    // the remembered one. The comparison's time does not tell where the bytes differ.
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

// A burst of calls with the same credentials (a client's first requests,
// sent at once) costs one check: the others wait for its verdict.
AuthResult Authenticator::Verify(const std::string& userid, const std::string& hash,
                                 const Digest& digest, const std::string& password,
                                 const std::string& peer) {
    // The hash is in the key so that a call made after a password change does not share a verdict
    // on the old one.
    std::string key = userid + '\0' + hash + '\0' +
                      std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
    std::shared_ptr<Running> mine;
    {
        std::unique_lock lock(mutex_);
        auto [it, fresh] = running_.try_emplace(key);
        if (!fresh) {
            // This copy keeps the result alive after the checking call has erased its entry from
            // the map.
            std::shared_ptr<Running> theirs = it->second;
            checkDone_.wait(lock, [&theirs] { return theirs->done; });
            return theirs->result;
        }
        // try_emplace left a null pointer, replaced before the lock is released so that no other
        // call finds it.
        it->second = mine = std::make_shared<Running>();
    }
    AuthResult result = SlowCheck(hash, password, peer);
    {
        std::lock_guard lock(mutex_);
        mine->result = result;
        mine->done = true;
        running_.erase(key);
    }
    // One condition variable serves all running checks, so every waiter wakes and looks at its own
    // done.
    checkDone_.notify_all();
    return result;
}

AuthResult Authenticator::SlowCheck(const std::string& hash, const std::string& password,
                                    const std::string& peer) {
    if (!slots_.Take(peer)) return AuthResult::Busy;
    bool ok = VerifyPassword(hash, password);
    slots_.Give(peer);
    return ok ? AuthResult::Ok : AuthResult::WrongPassword;
}

}  // namespace velmsrv
