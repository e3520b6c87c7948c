// The entry of the keyring module libpelmic-keyring.so, which KeyringLookup
// loads with dlopen; the only symbol the module exports.
#ifndef CONF_KEYRINGMODULE_H
#define CONF_KEYRINGMODULE_H

#include "conf/keyring.h"

inline constexpr const char* kKeyringModuleFile = "libpelmic-keyring.so";
inline constexpr const char* kKeyringModuleSymbol = "PelmicKeyringLookup";

extern "C" {
using PelmicKeyringLookupFn = conf::KeyringResult (*)(const std::string& userid,
                                                      conf::Secret& password, std::string& why);
}

#endif
