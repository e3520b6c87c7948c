// A storage backend as the record server uses it: one row of the table in
// stores/backends.h. Every store is named by one URL; the row whose Takes
// says yes opens it. Adding a backend is a folder of its own beside
// stores/sqlite and stores/postgres that defines its row, and the row's
// line in the table.
#ifndef STORES_BACKEND_H
#define STORES_BACKEND_H

#include "programs/audit.h"
#include "programs/store.h"
#include "programs/users.h"

#include <memory>
#include <string>

namespace stores {

// A store opened for serving: its records and its users, which share the
// backend's connections where it has a pool.
struct Served {
    std::unique_ptr<programs::Store> records;
    std::unique_ptr<programs::Users> users;
};

enum class Opened {
    Ok,
    NotMade,  // the store, or a part of it, is not there yet: store init makes it
    Failed,   // any other reason, in error
};

// What store init is to do besides making the schema.
struct InitOptions {
    std::string grantTo;       // a role to grant what serving needs; "" for none
    bool withSamples = false;  // the sample customers in every new store
    int busyTimeoutMs = 5000;
};

struct Backend {
    const char* label;  // "SQLite"
    const char* form;   // how its URLs look, for messages: "sqlite:PATH"
    // Whether url names a store of this backend.
    bool (*takes)(const std::string& url);
    // The store for messages and logs: never a password the URL may carry.
    // A URL that is its own name may be repeated in a hint.
    std::string (*name)(const std::string& url);
    // Whether url carries a password (or might: it cannot be read).
    bool (*carriesPassword)(const std::string& url);
    // Opens the store for serving or for the user commands: it must exist,
    // be this user's to serve and hold its schema at this program's
    // version (an older one is brought up to date where the backend may).
    Opened (*serve)(const std::string& url, int busyTimeoutMs, Served& out, std::string& error);
    // Its audit trail, with the same checks.
    Opened (*audit)(const std::string& url, int busyTimeoutMs,
                    std::unique_ptr<programs::Audit>& out, std::string& error);
    // Creates the schema, or adds what an older one lacks; nothing changes
    // in a store that has it all. False, with the reason in error.
    bool (*init)(const std::string& url, const InitOptions& options, std::string& error);
    // A consistent copy of the live store in the file to (replacing one
    // there only when replace says so), with the same checks of the store;
    // null when the backend has none of its own, and then noBackup says
    // what to use instead.
    Opened (*backup)(const std::string& url, const std::string& to, bool replace, int busyTimeoutMs,
                     std::string& error);
    const char* noBackup;
};

// url with every password it may carry shown as ***: the one between the
// user name and the host (user:PASSWORD@host) and any password=VALUE. For
// messages about text that may be a mistyped URL, whatever its scheme.
std::string MaskedUrl(const std::string& url);

}  // namespace stores

#endif
