// The PostgreSQL backend's row in the table of backends.
#include "stores/postgres/postgres.h"
#include "stores/postgres/runner.h"

namespace stores {
namespace {

Opened Serve(const std::string& url, int busyTimeoutMs, Served& out, std::string& error) {
    if (OpenPostgresStoreAndUsers(url, busyTimeoutMs, out.records, out.users, error))
        return Opened::Ok;
    // Only the ending of the reason separates a database without record tables from other
    // failures, so kNoPostgresTables has to stay the last words of that message.
    return error.ends_with(kNoPostgresTables) ? Opened::NotMade : Opened::Failed;
}

Opened Audit(const std::string& url, int busyTimeoutMs, std::unique_ptr<programs::Audit>& out,
             std::string& error) {
    // Unlike Serve, this assigns out on failure too, so an audit trail it held before is destroyed
    // and replaced by null.
    out = OpenPostgresAudit(url, busyTimeoutMs, error);
    if (out) return Opened::Ok;
    // OpenPostgresAudit puts the server and database ahead of kNoAuditTable, so the whole texts
    // would never be equal and just the end is compared. Words added after that text would turn
    // NotMade into Failed.
    return error.ends_with(programs::kNoAuditTable) ? Opened::NotMade : Opened::Failed;
}

bool Init(const std::string& url, const InitOptions& options, std::string& error) {
    return InitPostgresSchema(url, options.grantTo, options.withSamples, error);
}

// A URL libpq reads with a password in it, or one that cannot be read (so
// might hold one) or holds one where any URL would.
bool CarriesPassword(const std::string& url) {
    return PostgresUrlHasPassword(url) || MaskedUrl(url) != url;
}

}  // namespace

const Backend kPostgresBackend = {
    .label = "PostgreSQL",
    .form = "postgresql://...",
    .takes = IsPostgresUrl,
    .name = PostgresUrlName,
    .carriesPassword = CarriesPassword,
    .serve = Serve,
    .audit = Audit,
    .init = Init,
    .backup = nullptr,
    .noBackup = "back up a PostgreSQL store with pg_dump, as the README shows",
};

std::unique_ptr<programs::Store> OpenPostgresStore(const std::string& uri, int busyTimeoutMs,
                                                   std::string& error) {
    std::shared_ptr<pg::Runner> runner = pg::OpenRunner(uri, busyTimeoutMs, error);
    return runner ? pg::MakeStore(runner) : nullptr;
}

std::unique_ptr<programs::Users> OpenPostgresUsers(const std::string& uri, int busyTimeoutMs,
                                                   std::string& error) {
    std::shared_ptr<pg::Runner> runner = pg::OpenRunner(uri, busyTimeoutMs, error);
    return runner ? pg::MakeUsers(runner) : nullptr;
}

bool OpenPostgresStoreAndUsers(const std::string& uri, int busyTimeoutMs,
                               std::unique_ptr<programs::Store>& store,
                               std::unique_ptr<programs::Users>& users, std::string& error) {
    // Both objects are made from this one runner; calling OpenPostgresStore and then
    // OpenPostgresUsers would open two.
    std::shared_ptr<pg::Runner> runner = pg::OpenRunner(uri, busyTimeoutMs, error);
    // Returning before either assignment leaves store and users as the caller had them when there
    // is no runner.
    if (!runner) return false;
    store = pg::MakeStore(runner);
    users = pg::MakeUsers(runner);
    return true;
}

}  // namespace stores
