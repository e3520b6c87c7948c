// The check of a call's user ID and password against the users of the
// store. An Argon2id check is dear (about 64 ms and 64 MiB), so a
// successful one is remembered for a while, keyed by user ID, the stored
// hash and a keyed digest of the password (never the password), only a few
// run at once, shared fairly among peers, and calls with the same
// credentials at the same moment wait for one check. An unknown user ID is
// checked against a dummy hash of the same cost, so that neither the answer
// nor its time tells it from a wrong password. Repeated failures pause the
// user from that peer, or the peer as a whole (see Pauses).
#ifndef SERVER_AUTH_H
#define SERVER_AUTH_H

#include "programs/users.h"
#include "server/authlimits.h"
#include "server/checkslots.h"
#include "server/pauses.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace velmsrv {

enum class AuthResult {
    Ok,
    UnknownUser,
    WrongPassword,
    Paused,  // too many failures of this user or of this peer; not checked
    Busy,    // this peer has as many checks waiting as it may; not checked
    Failed,  // the user table could not be read
    Unsure,  // Admit: no remembered check decides it; Check must
};

// Whether a result is a refusal of the credentials themselves.
inline bool Refusal(AuthResult r) {
    return r == AuthResult::UnknownUser || r == AuthResult::WrongPassword;
}

class Authenticator {
public:
    using Clock = std::chrono::steady_clock;
    using Digest = std::array<unsigned char, 32>;

    Authenticator(programs::Users& users, AuthLimits limits);

    // Checks userid and password of a call from peer; reason says why not
    // (for the server's log: it tells an unknown user from a wrong password).
    AuthResult Check(const std::string& userid, const std::string& password,
                     const std::string& peer, std::string& reason);

    // The quick check of a call whose user's stored hash the store looked
    // up within the call's own transaction (null: no such user), with the
    // password as its digest: Ok when the check of this password against
    // this very hash is remembered, Unsure otherwise (an unknown user too,
    // so that its refusal costs the time of a check and counts as a
    // failure there); the call then is rolled back and made after a full
    // Check, since a dear check must not hold a transaction open. Paused is
    // asked apart, before the store is.
    AuthResult Admit(const std::string& userid, const Digest& digest, const std::string& peer,
                     const std::string* hash);
    bool Paused(const std::string& userid, const std::string& peer, std::string& reason);
    Digest DigestOf(const std::string& password) const;

private:
    struct Remembered {
        std::string hash;
        Digest digest;
        Clock::time_point until;
    };
    // A check running, which calls with the same credentials wait for.
    struct Running {
        bool done = false;
        AuthResult result = AuthResult::WrongPassword;
    };
    enum class Verdict { Match, NoMatch, Busy };

    bool Remembers(const std::string& userid, const std::string& hash, const Digest& digest);
    void Remember(const std::string& userid, const std::string& hash, const Digest& digest);
    // The check of password against hash, sharing one with identical
    // credentials that runs already.
    AuthResult Verify(const std::string& userid, const std::string& hash, const Digest& digest,
                      const std::string& password, const std::string& peer);
    AuthResult SlowCheck(const std::string& hash, const std::string& password,
                         const std::string& peer);

    programs::Users& users_;
    AuthLimits limits_;
    std::array<unsigned char, 32> key_{};  // for the digests, made at start, never stored
    std::string dummyHash_;                // of a random password nobody knows
    Pauses pauses_;
    CheckSlots slots_;
    std::mutex mutex_;
    std::condition_variable checkDone_;
    std::map<std::string, Remembered> remembered_;
    std::map<std::string, std::shared_ptr<Running>> running_;  // key: user ID, hash, digest
};

}  // namespace velmsrv

#endif
