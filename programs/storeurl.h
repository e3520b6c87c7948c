// Stores are named by one URL everywhere: sqlite:PATH or a PostgreSQL
// connection URI (postgresql://... or postgres://...).
#ifndef PROGRAMS_STOREURL_H
#define PROGRAMS_STOREURL_H

#include <string>

namespace programs {

struct StoreUrl {
    enum class Kind { Sqlite, Postgres } kind = Kind::Sqlite;
    std::string path;  // sqlite: the database file
    std::string uri;   // PostgreSQL: the libpq connection URI
};

// False, with the reason in error, for a URL that names no backend we have.
bool ParseStoreUrl(const std::string& url, StoreUrl& out, std::string& error);

// The store for messages and logs: the SQLite URL itself, or the database
// and server a PostgreSQL URI names (never the URI, which may carry a
// password).
std::string StoreName(const std::string& url);

// url with every password it may carry shown as ***: the one between the
// user name and the host (user:PASSWORD@host) and any password=VALUE. For
// messages about text that may be a mistyped URL, whatever its scheme.
std::string MaskedUrl(const std::string& url);

// Whether url (anything but a sqlite: path) carries a password in either
// of those places, or is a PostgreSQL URL that cannot be read and so might.
bool UrlHasPassword(const std::string& url);

}  // namespace programs

#endif
