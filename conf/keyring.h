/*
 * keyring.h — the password of a user ID from the desktop keyring (the
 * Secret Service, through libsecret), for the client's credential path only:
 * the library and the window layer never link it.
 */
#ifndef CONF_KEYRING_H
#define CONF_KEYRING_H

#include "conf/secret.h"

#include <string>

namespace conf {

enum class KeyringResult {
    Found,     /* password holds the secret */
    NoService, /* no Secret Service on the session bus (or no session bus) */
    Locked,    /* an entry exists, but its collection is locked */
    NoEntry,   /* the keyring holds no password for this user ID */
    TooLong,   /* the stored password is longer than a request block holds */
    Control,   /* the stored password holds a zero byte or a control character */
};

/* Looks up the item with the attributes service=pelmic, userid=<userid>.
 * It never asks to unlock a collection, so no prompt appears; a locked entry
 * is reported as Locked, not as missing. why says what went wrong (never a
 * secret). The call may block for as long as the keyring takes to answer:
 * make it off the window thread. */
KeyringResult KeyringLookup(const std::string& userid, Secret& password, std::string& why);

/* The line for standard error that tells the operator what to do, for a
 * result other than Found. */
std::string KeyringProblem(KeyringResult result, const std::string& userid, const std::string& why);

}  // namespace conf

#endif /* CONF_KEYRING_H */
