// Password hashes (Argon2id through libsodium) and reading a password from
// standard input for the admin commands.
#ifndef SERVER_PASSWORD_H
#define SERVER_PASSWORD_H

#include <string>

namespace velmsrv {

// False when libsodium cannot start.
bool StartCrypto();

// The Argon2id hash string of password; false when it cannot be made.
bool HashPassword(const std::string& password, std::string& hash);

// Whether password matches the hash string.
bool VerifyPassword(const std::string& hash, const std::string& password);

// Reads one line from standard input, without echo when it is a terminal
// (the prompt then goes to standard error). False at end of input.
bool ReadPassword(const std::string& prompt, std::string& password);

// A new password: one line from standard input, or on a terminal typed
// twice without echo and compared. False, with the reason in error, at end
// of input or when the two differ.
bool ReadNewPassword(const std::string& prompt, std::string& password, std::string& error);

// Wipes a secret that is no longer needed.
void Wipe(std::string& secret);

}  // namespace velmsrv

#endif
