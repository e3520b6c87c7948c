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
        if (errno == ENOENT && !mustExist) return true;
        error = path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = path + " is not a file";
        return false;
    }
    if (st.st_uid != geteuid()) {
        error = path + " belongs to user id " + std::to_string(st.st_uid) + ", not to this user (" +
                std::to_string(geteuid()) +
                "); run velmsrv as the store's owner (runuser -u velmsrv -- velmsrv ...)";
        return false;
    }
    return true;
}

bool PathOf(const std::string& url, std::string& path, std::string& error) {
    programs::StoreUrl parsed;
    if (!programs::ParseStoreUrl(url, parsed, error)) return false;
    path = parsed.path;
    return true;
}

std::string InitHint(const std::string& url) { return "; run 'velmsrv store init --store " + url + "' first"; }

}  // namespace

bool OpenStore(const std::string& url, OpenedStore& out, std::string& error) {
    std::string path;
    if (!PathOf(url, path, error)) return false;
    if (!OwnedByUs(path, true, error)) {
        if (errno == ENOENT) error += InitHint(url);
        return false;
    }
    out.records = programs::OpenSqliteStore(path, kBusyTimeoutMs, error, programs::SchemaSetup::Require);
    if (out.records) out.users = programs::OpenSqliteUsers(path, kBusyTimeoutMs, error);
    if (out.records && out.users) return true;
    if (error.ends_with(programs::kNoSchema) || error.ends_with(programs::kNoUserTable)) error += InitHint(url);
    return false;
}

bool InitStore(const std::string& url, std::string& error) {
    std::string path;
    if (!PathOf(url, path, error) || !OwnedByUs(path, false, error)) return false;
    auto records = programs::OpenSqliteStore(path, kBusyTimeoutMs, error, programs::SchemaSetup::Create);
    return records && programs::InitSqliteUsers(path, kBusyTimeoutMs, error);
}

}  // namespace velmsrv
