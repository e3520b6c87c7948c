// KeyringProblem: what the operator reads when the keyring gave no password.
#include "conf/keyring.h"
#include "conf/problems.h"

namespace conf {

// Turns the outcome of a keyring lookup into one sentence for the operator, without a line end;
// Found gives an empty string. Only the NoService text uses why, the others name the user ID
// instead.
std::string KeyringProblem(KeyringResult result, const std::string& userid,
                           const std::string& why) {
    switch (result) {
    case KeyringResult::NoService:
        return "no desktop keyring (Secret Service) could be reached (" + why +
               "); no password is sent";
    case KeyringResult::Locked:
        return "the desktop keyring that holds the password of user ID " + userid +
               " is locked; unlock it (for example by logging in to the desktop) and"
               " start pelmic again; no password is sent";
    case KeyringResult::NoEntry:
        return "the desktop keyring holds no password for user ID " + userid +
               " (store one with: secret-tool store --label=pelmic service pelmic userid " +
               userid + " and start pelmic again); no password is sent";
    case KeyringResult::TooLong:
        // The 8 is written out, so it has to be changed together with kSecretMax.
        return "the desktop keyring's password for user ID " + userid +
               " is longer than 8 characters; no password is sent";
    case KeyringResult::Control:
        // kHoldsControl is a string_view, which + does not join to a std::string before C++26,
        // hence the conversion; it brings its own leading space.
        return "the desktop keyring's password for user ID " + userid + std::string(kHoldsControl) +
               "; no password is sent";
    // Listed rather than left to a default, so that compilers can warn when a new KeyringResult
    // has no text here.
    case KeyringResult::Found: break;
    }
    return "";
}

}  // namespace conf
