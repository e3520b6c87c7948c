#include "stores/sqlite/backup.h"

#include "stores/sqlite/db.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stores {
namespace {

using sqlite::Connection;
using sqlite::Statement;

bool Open(const std::string& path, Connection& out, std::string& error) {
    int rc = out.Open(path, SQLITE_OPEN_READWRITE);
    if (rc == SQLITE_OK) return true;
    error = path + ": " + (static_cast<sqlite3*>(out) ? out.Reason(rc) : "cannot be opened");
    return false;
}

// Every page in one step, so that the copy is one snapshot of the source;
// in WAL mode that snapshot holds up no writer.
bool Copy(sqlite3* from, sqlite3* to, std::string& error) {
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup) {
        error = sqlite3_errmsg(to);
        return false;
    }
    int rc = sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
    if (rc == SQLITE_DONE) return true;
    error = sqlite3_errstr(rc);
    return false;
}

bool IntegrityOk(Connection& db, std::string& error) {
    Statement check(db, "PRAGMA integrity_check");
    std::string answer = check.Step() == SQLITE_ROW ? check.Text(0) : "";
    if (answer == "ok") return true;
    error =
        "the copy failed its integrity check: " + (answer.empty() ? sqlite3_errmsg(db) : answer);
    return false;
}

bool CreatePrivate(const std::string& path, std::string& error) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return close(fd), true;
    error = path + " cannot be created";
    return false;
}

bool CopyInto(const std::string& path, const std::string& partial, int busyTimeoutMs,
              std::string& error) {
    Connection source, copy;
    if (!Open(path, source, error)) return false;
    sqlite3_busy_timeout(source, busyTimeoutMs);
    if (!CreatePrivate(partial, error) || !Open(partial, copy, error)) return false;
    if (!Copy(source, copy, error)) return error = path + ": " + error, false;
    return IntegrityOk(copy, error);
}

bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// The path with its links and its dots resolved; the folder's when the file
// itself is not there yet.
std::string Resolved(const std::string& path) {
    if (char* real = realpath(path.c_str(), nullptr)) {
        std::string out = real;
        free(real);
        return out;
    }
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    char* real = realpath(folder.c_str(), nullptr);
    if (!real) return path;
    std::string out = std::string(real) + "/" + name;
    free(real);
    return out;
}

// A file that SQLite has open as a database in WAL mode has its -wal and
// -shm beside it; one in rollback mode has a -journal while it writes.
// Replacing such a file leaves every connection on the unlinked inode, so
// what they commit afterwards is lost.
bool LooksLive(const std::string& path) {
    return Exists(path + "-wal") || Exists(path + "-shm") || Exists(path + "-journal");
}

// The store's own side files (records.db-wal, ...), which a copy must not
// replace either.
bool IsSideFileOf(const std::string& to, const std::string& path) {
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        if (to == path + suffix) return true;
    return false;
}

// Why to may not receive the copy of path; empty when it may.
std::string WhyNotTarget(const std::string& path, const std::string& to, bool replace) {
    struct stat source {
    }, target{};
    bool there = stat(to.c_str(), &target) == 0;
    std::string realSource = Resolved(path), realTarget = Resolved(to);
    if ((there && stat(path.c_str(), &source) == 0 && source.st_dev == target.st_dev &&
         source.st_ino == target.st_ino) ||
        realSource == realTarget)
        return to + " is the store itself";
    if (IsSideFileOf(realTarget, realSource)) return to + " belongs to the store " + path;
    // Without its database a -wal beside to would still be read back into
    // the copy at its first open.
    if (LooksLive(realTarget))
        return to + " is a live store or its leftovers (a -wal, -shm or -journal is beside it)";
    if (!replace && (there || Exists(to))) return to + " exists already (--force replaces it)";
    return "";
}

// Puts partial in place as to: over an existing to only when replace says
// so, never over one that appeared since it was checked.
bool PutInPlace(const std::string& partial, const std::string& to, bool replace,
                std::string& error) {
    if (replace) {
        if (std::rename(partial.c_str(), to.c_str()) == 0) return true;
    } else if (renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    } else if (errno == EINVAL || errno == ENOSYS) {
        // A file system without RENAME_NOREPLACE: link fails on an existing to.
        if (link(partial.c_str(), to.c_str()) == 0) return unlink(partial.c_str()), true;
    }
    error = errno == EEXIST ? to + " exists already (--force replaces it)"
                            : to + " cannot be written: " + std::strerror(errno);
    return false;
}

}  // namespace

bool BackupSqlite(const std::string& path, const std::string& to, bool replace, int busyTimeoutMs,
                  std::string& error) {
    if (access(path.c_str(), F_OK) != 0) {
        error = path + ": no such store";
        return false;
    }
    error = WhyNotTarget(path, to, replace);
    if (!error.empty()) return false;
    std::string partial = to + ".partial";
    unlink(partial.c_str());  // one left by a backup that was stopped
    bool ok = CopyInto(path, partial, busyTimeoutMs, error);
    if (ok) {
        // The target checked again: a store may have started on it meanwhile.
        error = WhyNotTarget(path, to, replace);
        ok = error.empty() && PutInPlace(partial, to, replace, error);
    }
    if (!ok) {
        unlink(partial.c_str());
        unlink((partial + "-wal").c_str());
        unlink((partial + "-shm").c_str());
    }
    return ok;
}

}  // namespace stores
