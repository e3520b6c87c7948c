// The check of a call's user ID and password against the users of the
// store. An Argon2id check is dear (about 64 ms and 64 MiB), so a
// successful one is remembered for a while, keyed by user ID, the stored
// hash and a keyed digest of the password (never the password), and only a
// few run at once. After repeated failures of one user from one peer, that
// pair is refused at once for a growing pause; other peers are not affected.
#ifndef SERVER_AUTH_H
#define SERVER_AUTH_H

#include "programs/users.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

namespace velmsrv {

enum class AuthResult {
    Ok,
    Refused,  // unknown user or wrong password
    Paused,   // too many failures of this user from this peer; not checked
    Failed,   // the user table could not be read
    Unsure,   // Admit: no remembered check decides it; Check must
};

struct AuthLimits {
    int concurrentChecks = 4;
    std::chrono::seconds remember{300};
    int freeFailures = 4;                // failures without a pause; the next one pauses
    std::chrono::seconds firstPause{1};  // doubled with every further failure
    std::chrono::seconds longestPause{900};
};

class Authenticator {
public:
    using Clock = std::chrono::steady_clock;
    using Digest = std::array<unsigned char, 32>;

    Authenticator(programs::Users& users, AuthLimits limits);

    // Checks userid and password of a call from peer; reason says why not.
    AuthResult Check(const std::string& userid, const std::string& password,
                     const std::string& peer, std::string& reason);

    // The quick check of a call whose user's stored hash the store looked
    // up within the call's own transaction (null: no such user), with the
    // password as its digest: Ok when the check of this password against
    // this very hash is remembered, Refused for an unknown user, Unsure
    // otherwise; the call then is rolled back and made after a full Check,
    // since a dear check must not hold a transaction open. Paused is asked
    // apart, before the store is.
    AuthResult Admit(const std::string& userid, const Digest& digest, const std::string& peer,
                     const std::string* hash, std::string& reason);
    bool Paused(const std::string& userid, const std::string& peer, std::string& reason) {
        return PausedFor(PairOf(userid, peer), reason);
    }
    Digest DigestOf(const std::string& password) const;

private:
    static std::string PairOf(const std::string& userid, const std::string& peer) {
        return userid + '\0' + peer;
    }
    struct Remembered {
        std::string hash;
        Digest digest;
        Clock::time_point until;
    };
    struct Failures {
        int count = 0;
        Clock::time_point pausedUntil{};
        Clock::time_point last{};
    };

    bool Remembers(const std::string& userid, const std::string& hash, const Digest& digest);
    void Remember(const std::string& userid, const std::string& hash, const Digest& digest);
    bool PausedFor(const std::string& key, std::string& reason);
    void Failed(const std::string& key);
    void Succeeded(const std::string& key);
    bool SlowCheck(const std::string& hash, const std::string& password);

    programs::Users& users_;
    AuthLimits limits_;
    std::array<unsigned char, 32> key_{};  // for the digests, made at start, never stored
    std::mutex mutex_;
    std::condition_variable checkDone_;
    int checksRunning_ = 0;
    std::map<std::string, Remembered> remembered_;
    std::map<std::string, Failures> failures_;  // key: user ID, a zero byte, peer
};

}  // namespace velmsrv

#endif
