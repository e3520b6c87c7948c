// The statements a connection of the PostgreSQL backend has prepared. The
// server parses and plans a statement once per connection and then only
// binds and runs it; the list of them travels with the connection itself
// (libpq's instance data), so that a new connection, after a restart or a
// failover, starts with none and prepares each on its first use.
#ifndef STORES_POSTGRES_PREPARED_H
#define STORES_POSTGRES_PREPARED_H

#include "stores/postgres/result.h"

#include <libpq-fe.h>

#include <string>

namespace stores::pg {

// Keeps a list on a new connection; a connection without one (libpq would
// not keep it) runs its statements unprepared.
void KeepPrepared(PGconn* db);

// Forgets the list: the server said that one of them is gone (its session
// was reset under the connection, by DEALLOCATE or a pooler).
void ForgetPrepared(PGconn* db);

// SQLSTATE of a prepared statement the server does not know.
inline constexpr const char* kNoSuchStatement = "26000";

// How one statement of a pipeline went out: with the preparation of its
// text ahead of it when the connection had not prepared it yet, whose
// result then comes first.
class PreparedSend {
public:
    // Sends sql with params on db (in pipeline mode); false when it could
    // not be sent.
    bool Send(PGconn* db, const char* sql, const Params& params);
    // Takes the results of what Send sent: the statement's result, or the
    // preparation's failure in its place. Null when the exchange broke off.
    PGresult* Collect(PGconn* db);

private:
    std::string preparing_;  // the text being prepared, empty when none
};

}  // namespace stores::pg

#endif
