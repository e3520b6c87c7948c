#include "programs/storeurl.h"

#include "programs/store.h"

namespace programs {

// Sorts a store URL into SQLite or PostgreSQL by its form, filling only the matching field of out,
// and gives the name under which messages may show it.
bool ParseStoreUrl(const std::string& url, StoreUrl& out, std::string& error) {
    constexpr std::string_view kSqlite = "sqlite:";
    // A bare "sqlite:" has no path and is refused; "sqlite:a.db" gives "a.db".
    if (url.starts_with(kSqlite) && url.size() > kSqlite.size()) {
        out.kind = StoreUrl::Kind::Sqlite;
        out.path = url.substr(kSqlite.size());
        return true;
    }
    if (IsPostgresUrl(url)) {
        out.kind = StoreUrl::Kind::Postgres;
        out.uri = url;
        return true;
    }
    error = "store '" + StoreName(url) + "' is neither sqlite:PATH nor postgresql://...";
    return false;
}

std::string StoreName(const std::string& url) {
    if (IsPostgresUrl(url)) return PostgresUrlName(url);
    return url;
}

}  // namespace programs
