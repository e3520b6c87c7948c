// The PostgreSQL backend: the stores of every record server on one
// database, named by a libpq connection URI (postgresql://... or
// postgres://...). A record server opens it through its row in the table
// of backends.
#ifndef STORES_POSTGRES_POSTGRES_H
#define STORES_POSTGRES_POSTGRES_H

#include "programs/audit.h"
#include "programs/store.h"
#include "programs/users.h"
#include "stores/backend.h"

#include <memory>
#include <string>

namespace stores {

extern const Backend kPostgresBackend;

// The store on the database of uri. The record tables must be there at the
// version this program knows (InitPostgresSchema makes them); the role need
// not own them. A lock is waited for at most busyTimeoutMs. Null, with the
// reason in error, when the database cannot be used; the reason names the
// server and database, never the URI (it may hold a password).
std::unique_ptr<programs::Store> OpenPostgresStore(const std::string& uri, int busyTimeoutMs,
                                                   std::string& error);
inline constexpr const char* kNoPostgresTables =
    "there are no record tables (make them with store init)";

// The users in the database of uri, with the same checks.
std::unique_ptr<programs::Users> OpenPostgresUsers(const std::string& uri, int busyTimeoutMs,
                                                   std::string& error);

// A record server's store and users on one database, sharing one pool of
// connections: the credential check of a call and the call itself then use
// the same database sessions, not a set each. False, with the reason in
// error (as OpenPostgresStore gives it), when the database cannot be used.
bool OpenPostgresStoreAndUsers(const std::string& uri, int busyTimeoutMs,
                               std::unique_ptr<programs::Store>& store,
                               std::unique_ptr<programs::Users>& users, std::string& error);

// The audit trail of the database of uri. Null, with the reason in error
// (never the URI), when it cannot be opened.
std::unique_ptr<programs::Audit> OpenPostgresAudit(const std::string& uri, int busyTimeoutMs,
                                                   std::string& error);

// Makes the record tables (with the sample customers in every store when
// withSamples), or finds them there at this program's version; run as the
// role that is to own them. Several at once take turns. When serveRole is
// not empty, that role is granted what serving needs (no right to change the
// tables' shape). False, with the reason in error, when that cannot be done;
// tables of a newer version are refused and left unchanged.
bool InitPostgresSchema(const std::string& uri, const std::string& serveRole, bool withSamples,
                        std::string& error);

// Whether url names a PostgreSQL store (postgresql:// or postgres://).
bool IsPostgresUrl(const std::string& url);
// Whether a PostgreSQL store URL carries a password (or cannot be read, so
// that it might).
bool PostgresUrlHasPassword(const std::string& url);
// The database and server a PostgreSQL store URL names, for messages: never
// the URL itself, which may carry a password.
std::string PostgresUrlName(const std::string& url);

}  // namespace stores

#endif
