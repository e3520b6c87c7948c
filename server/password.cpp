/*
 * Hashes and checks passwords with libsodium and reads them from standard input. StartCrypto has
 * to succeed before the hashing functions are used. ReadNewPassword builds on ReadPassword and
 * wipes what it read when the two entries differ; after success, wiping the password is up to the
 * caller.
 */
#include "server/password.h"

#include <sodium.h>

#include <cstdio>
#include <iostream>
#include <termios.h>
#include <unistd.h>

namespace velmsrv {

// sodium_init returns 1 when it had already run, which is success too.
bool StartCrypto() { return sodium_init() >= 0; }

// The interactive limits: about 64 ms and 64 MiB per check here.
bool HashPassword(const std::string& password, std::string& hash) {
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return false;
    hash = out;
    return true;
}

bool VerifyPassword(const std::string& hash, const std::string& password) {
    // The hash string carries its own salt and cost settings, so none are passed.
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

bool ReadPassword(const std::string& prompt, std::string& password) {
    bool terminal = isatty(STDIN_FILENO);
    termios saved{};
    if (terminal && tcgetattr(STDIN_FILENO, &saved) == 0) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        std::fprintf(stderr, "%s", prompt.c_str());
    }
    bool ok = static_cast<bool>(std::getline(std::cin, password));
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fprintf(stderr, "\n");
    }
    // Input with CRLF line ends would otherwise leave a carriage return in the password.
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return ok;
}

bool ReadNewPassword(const std::string& prompt, std::string& password, std::string& error) {
    if (!ReadPassword(prompt, password)) {
        error = "no password on standard input";
        return false;
    }
    // Piped input holds the password once, so only a terminal is asked again.
    if (!isatty(STDIN_FILENO)) return true;
    std::string again;
    bool same = ReadPassword("The same again: ", again) && again == password;
    Wipe(again);
    if (same) return true;
    Wipe(password);
    error = "the two passwords differ; nothing was changed";
    return false;
}

void Wipe(std::string& secret) {
    // Zeroed first, as clear alone leaves the bytes in memory.
    sodium_memzero(secret.data(), secret.size());
    secret.clear();
}

}  // namespace velmsrv
