// The SQLite backend's row in the table of backends: a store named
// sqlite:PATH, whose file must belong to the user that serves it.
#include "stores/sqlite/backup.h"
#include "stores/sqlite/sqlite.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace stores {
namespace {

constexpr std::string_view kScheme = "sqlite:";

bool Takes(const std::string& url) {
    return url.starts_with(kScheme) && url.size() > kScheme.size();
}

std::string PathOf(const std::string& url) { return url.substr(kScheme.size()); }

std::string Name(const std::string& url) { return MaskedUrl(url); }

bool CarriesPassword(const std::string&) { return false; }

// A store file of another user is refused: the journal files SQLite
// leaves beside it would belong to whichever user wrote last, and the
// service could not open those of another. A file that is not there yet
// is NotMade when it must exist.
Opened OwnedByUs(const std::string& path, bool mustExist, std::string& error) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT && !mustExist) return Opened::Ok;
        error = path + ": " + std::strerror(errno);
        return errno == ENOENT ? Opened::NotMade : Opened::Failed;
    }
    if (!S_ISREG(st.st_mode)) {
        error = path + " is not a file";
        return Opened::Failed;
    }
    if (st.st_uid != geteuid()) {
        error = path + " belongs to user id " + std::to_string(st.st_uid) + ", not to this user (" +
                std::to_string(geteuid()) +
                "); run velmsrv as the store's owner (runuser -u velmsrv -- velmsrv ...)";
        return Opened::Failed;
    }
    return Opened::Ok;
}

Opened Serve(const std::string& url, int busyTimeoutMs, Served& out, std::string& error) {
    std::string path = PathOf(url);
    if (Opened owned = OwnedByUs(path, true, error); owned != Opened::Ok) return owned;
    out.records = OpenSqliteStore(path, busyTimeoutMs, error, SchemaSetup::Require);
    if (out.records) out.users = OpenSqliteUsers(path, busyTimeoutMs, error);
    if (out.records && out.users) return Opened::Ok;
    if (error.ends_with(kNoSchema) || error.ends_with(programs::kNoUserTable))
        return Opened::NotMade;
    return Opened::Failed;
}

Opened Audit(const std::string& url, int busyTimeoutMs, std::unique_ptr<programs::Audit>& out,
             std::string& error) {
    std::string path = PathOf(url);
    if (Opened owned = OwnedByUs(path, true, error); owned != Opened::Ok) return owned;
    out = OpenSqliteAudit(path, busyTimeoutMs, error);
    if (out) return Opened::Ok;
    return error.ends_with(programs::kNoAuditTable) ? Opened::NotMade : Opened::Failed;
}

bool Init(const std::string& url, const InitOptions& options, std::string& error) {
    if (!options.grantTo.empty()) {
        error = "--grant names a PostgreSQL role; a SQLite store has none";
        return false;
    }
    std::string path = PathOf(url);
    if (OwnedByUs(path, false, error) != Opened::Ok) return false;
    SchemaSetup setup = options.withSamples ? SchemaSetup::CreateWithSamples : SchemaSetup::Create;
    auto records = OpenSqliteStore(path, options.busyTimeoutMs, error, setup);
    return records && InitSqliteUsers(path, options.busyTimeoutMs, error);
}

Opened Backup(const std::string& url, const std::string& to, bool replace, int busyTimeoutMs,
              std::string& error) {
    std::string path = PathOf(url);
    if (Opened owned = OwnedByUs(path, true, error); owned != Opened::Ok) return owned;
    return BackupSqlite(path, to, replace, busyTimeoutMs, error) ? Opened::Ok : Opened::Failed;
}

}  // namespace

const Backend kSqliteBackend = {
    .label = "SQLite",
    .form = "sqlite:PATH",
    .takes = Takes,
    .name = Name,
    .carriesPassword = CarriesPassword,
    .serve = Serve,
    .audit = Audit,
    .init = Init,
    .backup = Backup,
    .noBackup = nullptr,
};

}  // namespace stores
