// The connections of the PostgreSQL backend: how one is made, and the pool
// a store's operations borrow them from.
#ifndef STORES_POSTGRES_CONNECTION_H
#define STORES_POSTGRES_CONNECTION_H

#include "stores/idleconnections.h"

#include <libpq-fe.h>

#include <string>

namespace stores::pg {

// The server and database of a connection, for messages: never the URI,
// which may carry a password.
std::string Where(PGconn* db);

// A new connection with the records' own character set (Latin-1, turned by
// the server into the database's) and the given lock time-out (none when
// 0); null, with the reason in error, when there is none. where names the
// server and database either way.
PGconn* Connect(const std::string& uri, int busyTimeoutMs, std::string& where, std::string& error);

// The same for a URI that has not been checked yet: one that is not a
// valid connection URI is refused without libpq's words, which may quote
// its password.
PGconn* ConnectChecked(const std::string& uri, int busyTimeoutMs, std::string& where,
                       std::string& error);

// False, with the reason in error, when uri is not a valid connection URI.
bool ValidUri(const std::string& uri, std::string& error);

bool ConnectionLost(PGconn* db);

// SQLSTATEs of a server that is going down or not yet up, or of a lost link.
bool ServerGone(const std::string& state);

// A change refused because the server is a standby: after a failover a
// connection made to the primary may find it demoted. No change ran, and
// the connection is of no use for the next one.
inline constexpr const char* kReadOnly = "25006";
inline constexpr const char* kStandbyText = "the database server is a standby, not the primary";

// The server says it is a standby (from PostgreSQL 14 on), also when it
// refused a change some other way, such as the transaction id of a BEGIN.
bool OnStandby(PGconn* db);

// Connections are lent one per operation, so each worker thread of a server
// has one of its own while it runs a request. One that broke is closed, and
// with it the idle ones: a broken connection mostly means a restarted server,
// which broke them all.
class Pool {
public:
    Pool(std::string uri, int busyTimeoutMs) : uri_(std::move(uri)), busyMs_(busyTimeoutMs) {}
    ~Pool() { Flush(); }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    PGconn* Take(std::string& error) {
        if (PGconn* db = nullptr; idle_.Take(db)) return db;
        std::string where;
        return Connect(uri_, busyMs_, where, error);
    }
    void Give(PGconn* db) { idle_.Give(db); }
    void Discard(PGconn* db) {
        PQfinish(db);
        Flush();
    }

private:
    void Flush() {
        for (PGconn* db : idle_.TakeAll()) PQfinish(db);
    }

    std::string uri_;
    int busyMs_;
    IdleConnections<PGconn*> idle_;
};

}  // namespace stores::pg

#endif
