/*
 * Turns a store URL into open records, users or an audit trail, or creates the schema, choosing
 * SQLite or PostgreSQL by the kind ParseStoreUrl finds. A SQLite path goes through OwnedByUs
 * before the database is touched, while a PostgreSQL URI goes straight to its own functions.
 * Failures come back as text in error, and where that text shows a store not yet set up, InitHint
 * adds the command to run. InitStore alone accepts a path with no file yet.
 */
#include "server/storeopen.h"

#include "programs/storeurl.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace velmsrv {
namespace {

// A store file of another user is refused: the journal files SQLite
// leaves beside it would belong to whichever user wrote last, and the
// service could not open those of another.
bool OwnedByUs(const std::string& path, bool mustExist, std::string& error) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        // InitStore passes mustExist false, so an absent file counts as ours to create. Other stat
        // failures, such as a directory that may not be searched, are refused either way.
        if (errno == ENOENT && !mustExist) return true;
        error = path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = path + " is not a file";
        return false;
    }
    // The effective user id is compared, as new files get that owner. Root gets no exception: user
    // id 0 is refused on a store owned by another user.
    if (st.st_uid != geteuid()) {
        error = path + " belongs to user id " + std::to_string(st.st_uid) + ", not to this user (" +
                std::to_string(geteuid()) +
                "); run velmsrv as the store's owner (runuser -u velmsrv -- velmsrv ...)";
        return false;
    }
    return true;
}

// The hint names a SQLite store by its URL; a PostgreSQL URI is not
// repeated, as it may carry a password.
std::string InitHint(const programs::StoreUrl& parsed, const std::string& url) {
    if (parsed.kind == programs::StoreUrl::Kind::Postgres)
        return "; run 'velmsrv store init' on it first";
    return "; run 'velmsrv store init --store " + url + "' first";
}

bool OpenPostgres(const programs::StoreUrl& parsed, OpenedStore& out, std::string& error) {
    if (programs::OpenPostgresStoreAndUsers(parsed.uri, kBusyTimeoutMs, out.records, out.users,
                                            error))
        return true;
    // The hint hangs on how the message ends, so text added after kNoPostgresTables would suppress
    // it. The URL is passed empty because InitHint leaves it out for PostgreSQL.
    if (error.ends_with(programs::kNoPostgresTables)) error += InitHint(parsed, "");
    return false;
}

}  // namespace

bool OpenStore(const std::string& url, OpenedStore& out, std::string& error) {
    programs::StoreUrl parsed;
    if (!programs::ParseStoreUrl(url, parsed, error)) return false;
    if (parsed.kind == programs::StoreUrl::Kind::Postgres) return OpenPostgres(parsed, out, error);
    const std::string& path = parsed.path;
    if (!OwnedByUs(path, true, error)) {
        if (errno == ENOENT) error += InitHint(parsed, url);
        return false;
    }
    out.records =
        programs::OpenSqliteStore(path, kBusyTimeoutMs, error, programs::SchemaSetup::Require);
    // Users are opened only once the records are, so error keeps the first failure. When this
    // second step fails, out.records stays set; callers must go by the result, not by the
    // pointers.
    if (out.records) out.users = programs::OpenSqliteUsers(path, kBusyTimeoutMs, error);
    if (out.records && out.users) return true;
    if (error.ends_with(programs::kNoSchema) || error.ends_with(programs::kNoUserTable))
        error += InitHint(parsed, url);
    return false;
}

std::unique_ptr<programs::Audit> OpenAudit(const std::string& url, std::string& error) {
    programs::StoreUrl parsed;
    if (!programs::ParseStoreUrl(url, parsed, error)) return nullptr;
    std::unique_ptr<programs::Audit> audit;
    if (parsed.kind == programs::StoreUrl::Kind::Postgres) {
        audit = programs::OpenPostgresAudit(parsed.uri, kBusyTimeoutMs, error);
    } else {
        std::string path;
        // SqliteStorePath repeats the file checks and adds the hint for a missing file itself,
        // hence the direct return; the test below covers only a missing audit table.
        if (!SqliteStorePath(url, path, error)) return nullptr;
        audit = programs::OpenSqliteAudit(path, kBusyTimeoutMs, error);
    }
    if (!audit && error.ends_with(programs::kNoAuditTable)) error += InitHint(parsed, url);
    return audit;
}

bool SqliteStorePath(const std::string& url, std::string& path, std::string& error) {
    programs::StoreUrl parsed;
    if (!programs::ParseStoreUrl(url, parsed, error)) return false;
    if (parsed.kind != programs::StoreUrl::Kind::Sqlite) {
        error =
            "store " + programs::StoreName(url) +
            " is not a SQLite store (back up a PostgreSQL store with pg_dump, as the README shows)";
        return false;
    }
    path = parsed.path;
    if (OwnedByUs(path, true, error)) return true;
    if (errno == ENOENT) error += InitHint(parsed, url);
    return false;
}

bool InitStore(const std::string& url, const std::string& grantTo, std::string& error) {
    programs::StoreUrl parsed;
    if (!programs::ParseStoreUrl(url, parsed, error)) return false;
    if (parsed.kind == programs::StoreUrl::Kind::Postgres)
        return programs::InitPostgresSchema(parsed.uri, grantTo, false, error);
    // Tested before the file is opened, so a mistaken --grant leaves no new store behind.
    if (!grantTo.empty()) {
        error = "--grant names a PostgreSQL role; a SQLite store has none";
        return false;
    }
    const std::string& path = parsed.path;
    if (!OwnedByUs(path, false, error)) return false;
    auto records =
        programs::OpenSqliteStore(path, kBusyTimeoutMs, error, programs::SchemaSetup::Create);
    // The user table goes into the same file, and only after the records schema was made; records
    // stays open until this returns.
    return records && programs::InitSqliteUsers(path, kBusyTimeoutMs, error);
}

}  // namespace velmsrv
