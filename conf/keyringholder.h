// The one holder of the password looked up in the desktop keyring: looked
// up once per user ID on a thread of its own, kept in a Secret.
#ifndef CONF_KEYRINGHOLDER_H
#define CONF_KEYRINGHOLDER_H

#include "conf/keyring.h"
#include "conf/secret.h"

#include <string>

namespace conf {

// Starts the lookup of userid's password unless it is under way or done.
void KeyringPrefetch(const std::string& userid);

// The password of userid, waiting at most waitSeconds for the lookup; a
// lookup that has not answered by then is NoService with why saying so (a
// later call looks again at what it found meanwhile).
KeyringResult KeyringPassword(const std::string& userid, int waitSeconds, Secret& password,
                              std::string& why);

}  // namespace conf

#endif
