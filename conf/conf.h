/*
 * conf.h — the one reader of pelmic's settings: the environment first, then
 * $XDG_CONFIG_HOME/pelmic/pelmic.conf (default ~/.config/pelmic/pelmic.conf).
 * A file that holds a password is refused unless only its owner can read it.
 * A password is never logged or written back; the credentials are held only
 * in Secret buffers, and every other copy made while reading them (the
 * file's bytes) is wiped. The last settings made are kept for the life of
 * the process (see Load), so one copy of the credentials stays in memory, in
 * Secret buffers, until the next load replaces it.
 */
#ifndef CONF_CONF_H
#define CONF_CONF_H

#include "conf/secret.h"

#include <map>
#include <string>

namespace conf {

struct Settings {
    std::string server = "embedded";            /* PELMIC_SERVER / server = */
    std::string serverSource = "server";        /* where server came from, for messages */
    std::map<std::string, std::string> program; /* program.NAME = endpoint */
    int timeoutSeconds = 30;                    /* PELMIC_TIMEOUT / timeout = */
    std::string tlsCa; /* PELMIC_TLS_CA / tls_ca = CA file for grpcs:// (empty: the system's) */
    bool allowPlaintext = false; /* allow_plaintext = yes: grpc:// also to non-loopback hosts */
    Secret userid;               /* PELMIC_USERID / userid = */
    Secret password;             /* PELMIC_PASSWORD / password = */
    bool passwordFromKeyring = false; /* PELMIC_PASSWORD_FROM / password_from = keyring */
    bool useridOk = true;             /* false: refused (too long, ...); reason in problems */
    bool passwordOk = true;           /* false: refused (too long, readable file, ...) */
    std::string problems;             /* what was refused and why, one line each; never a secret */
};

/* The settings as they are now. While the settings file's folder and the
 * environment (every PELMIC_ variable, HOME, XDG_CONFIG_HOME) are unchanged
 * since the last load, this is a copy of the settings that load made, without
 * reading the file again; any change of either (the file written, replaced,
 * removed or its mode changed; a variable set, changed or unset) makes the
 * next load read them afresh. Problems found are in Settings::problems each
 * time, whether read or copied. */
Settings Load();

/* The database path of the embedded transport:
 * $XDG_DATA_HOME/pelmic/records.db (default ~/.local/share/pelmic/records.db). */
std::string EmbeddedDatabasePath();

/* The settings file: $XDG_CONFIG_HOME/pelmic/pelmic.conf
 * (default ~/.config/pelmic/pelmic.conf). */
std::string ConfigFilePath();

/* Writes to standard error, each line once per process, the problems that
 * concern the user ID and password (fCredentials) or all the others, as
 * "pelmic: <problem>". */
void ReportProblems(const Settings& settings, bool fCredentials);

}  // namespace conf

#endif /* CONF_CONF_H */
