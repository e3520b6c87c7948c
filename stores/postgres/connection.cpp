#include "stores/postgres/connection.h"

#include "stores/postgres/postgres.h"
#include "stores/postgres/prepared.h"
#include "stores/postgres/result.h"

namespace stores::pg {
namespace {

// The server's notices (such as the notice of a shutdown) are not the
// store's to print; what matters reaches the store as an error.
void IgnoreNotice(void*, const char*) {}

// The URI's settings; null when it is not one. libpq's own message is not
// kept: it may quote the part it could not read, which may be the password.
PQconninfoOption* ParseUri(const std::string& uri) {
    if (!IsPostgresUrl(uri)) return nullptr;
    char* message = nullptr;
    PQconninfoOption* options = PQconninfoParse(uri.c_str(), &message);
    PQfreemem(message);
    return options;
}

std::string Setting(const PQconninfoOption* options, const char* keyword) {
    for (const PQconninfoOption* o = options; o && o->keyword; ++o)
        if (std::string(o->keyword) == keyword) return o->val ? o->val : "";
    return "";
}
}  // namespace

std::string Where(PGconn* db) {
    if (!db) return "the record database";
    const char* host = PQhost(db);
    const char* port = PQport(db);
    std::string server = host ? host : "";
    if (port && *port) server += std::string(":") + port;  // none: libpq's default
    return std::string("database \"") + PQdb(db) + "\" on server " + server;
}

bool OnStandby(PGconn* db) {
    const char* value = PQparameterStatus(db, "in_hot_standby");
    return value && std::string(value) == "on";
}

PGconn* Connect(const std::string& uri, int busyTimeoutMs, std::string& where, std::string& error) {
    // Entries before dbname may be overridden by the URI, those after it not.
    // A server that vanished from the network (a fail-over, a cut cable) is
    // noticed within about a minute instead of the system's quarter hour.
    const char* keys[] = {"connect_timeout",
                          "fallback_application_name",
                          "keepalives_idle",
                          "keepalives_interval",
                          "keepalives_count",
                          "tcp_user_timeout",
                          "dbname",
                          "client_encoding",
                          nullptr};
    const char* values[] = {"10",    "pelmic",    "30",     "10",   "3",
                            "60000", uri.c_str(), "LATIN1", nullptr};
    PGconn* db = PQconnectdbParams(keys, values, 1);
    where = Where(db);
    if (PQstatus(db) != CONNECTION_OK) {
        error = OneLine(PQerrorMessage(db));
        PQfinish(db);
        return nullptr;
    }
    PQsetNoticeProcessor(db, IgnoreNotice, nullptr);
    KeepPrepared(db);
    if (busyTimeoutMs > 0) {
        Result set = Exec(db, "SELECT set_config('lock_timeout', $1, false)",
                          {std::to_string(busyTimeoutMs) + "ms"});
        if (!set.Ok()) {
            error = OneLine(PQerrorMessage(db));
            PQfinish(db);
            return nullptr;
        }
    }
    return db;
}

PGconn* ConnectChecked(const std::string& uri, int busyTimeoutMs, std::string& where,
                       std::string& error) {
    if (!ValidUri(uri, error)) return where = "the record database", nullptr;
    return Connect(uri, busyTimeoutMs, where, error);
}

bool ValidUri(const std::string& uri, std::string& error) {
    PQconninfoOption* options = ParseUri(uri);
    if (!options) error = "the store URL is not a valid postgresql:// connection URI";
    PQconninfoFree(options);
    return options != nullptr;
}

bool ConnectionLost(PGconn* db) { return PQstatus(db) != CONNECTION_OK; }

bool ServerGone(const std::string& state) {
    return state.rfind("08", 0) == 0 || state == "57P01" || state == "57P02" || state == "57P03";
}

}  // namespace stores::pg

namespace stores {

bool IsPostgresUrl(const std::string& url) {
    return url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0;
}

bool PostgresUrlHasPassword(const std::string& url) {
    PQconninfoOption* options = pg::ParseUri(url);
    bool has = !options || !pg::Setting(options, "password").empty();
    PQconninfoFree(options);
    return has;
}

std::string PostgresUrlName(const std::string& url) {
    PQconninfoOption* options = pg::ParseUri(url);
    if (!options) return "a PostgreSQL database (the URL is not valid)";
    std::string db = pg::Setting(options, "dbname"), host = pg::Setting(options, "host");
    std::string port = pg::Setting(options, "port");
    PQconninfoFree(options);
    if (port.find_first_of("0123456789") == std::string::npos)
        port.clear();  // "," for several hosts
    return "database \"" + (db.empty() ? "(the default)" : db) + "\" on server " +
           (host.empty() ? "(the default)" : host) + (port.empty() ? "" : ":" + port);
}

}  // namespace stores
