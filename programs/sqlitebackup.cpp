/*
 * Takes a snapshot of a SQLite store while other processes may be using it. The copy is built and
 * integrity-checked under a temporary name beside the target, and takes the target's name only
 * once it has passed, so a failed run leaves an earlier backup there as it was. Each helper
 * returns false with the reason in error, which ends the run.
 */
#include "programs/backup.h"

#include <sqlite3.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace programs {
namespace {

// Closes its connection when it goes out of scope.
struct Db {
    sqlite3* db = nullptr;
    // A failed open usually still yields a handle that must be closed; closing null does nothing.
    ~Db() { sqlite3_close(db); }
};

bool Open(const std::string& path, int flags, Db& out, std::string& error) {
    if (sqlite3_open_v2(path.c_str(), &out.db, flags, nullptr) == SQLITE_OK) return true;
    error = path + ": " + (out.db ? sqlite3_errmsg(out.db) : "cannot be opened");
    return false;
}

// Every page in one step, so that the copy is one snapshot of the source;
// in WAL mode that snapshot holds up no writer.
bool Copy(sqlite3* from, sqlite3* to, std::string& error) {
    // SQLite records a failed init on the destination connection, hence errmsg(to).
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

// A failed prepare leaves stmt null, so no row comes and answer stays empty; SQLite's own message
// is then reported.
bool IntegrityOk(sqlite3* db, std::string& error) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr);
    std::string answer;
    if (sqlite3_step(stmt) == SQLITE_ROW)
        answer = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    if (answer == "ok") return true;
    error =
        "the copy failed its integrity check: " + (answer.empty() ? sqlite3_errmsg(db) : answer);
    return false;
}

// O_EXCL refuses an existing name, and mode 0600 is in place before SQLite writes any records.
bool CreatePrivate(const std::string& path, std::string& error) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return close(fd), true;
    error = path + " cannot be created";
    return false;
}

bool CopyInto(const std::string& path, const std::string& partial, int busyTimeoutMs,
              std::string& error) {
    Db source, copy;
    if (!Open(path, SQLITE_OPEN_READWRITE, source, error)) return false;
    sqlite3_busy_timeout(source.db, busyTimeoutMs);
    if (!CreatePrivate(partial, error) || !Open(partial, SQLITE_OPEN_READWRITE, copy, error))
        return false;
    if (!Copy(source.db, copy.db, error)) return error = path + ": " + error, false;
    return IntegrityOk(copy.db, error);
}

}  // namespace

bool BackupSqlite(const std::string& path, const std::string& to, int busyTimeoutMs,
                  std::string& error) {
    if (access(path.c_str(), F_OK) != 0) {
        error = path + ": no such store";
        return false;
    }
    std::string partial = to + ".partial";
    unlink(partial.c_str());  // one left by a backup that was stopped
    // Both connections are closed when this returns, so the rename moves a finished file.
    bool ok = CopyInto(path, partial, busyTimeoutMs, error);
    if (ok && std::rename(partial.c_str(), to.c_str()) != 0) {
        error = to + " cannot be written";
        ok = false;
    }
    if (!ok) {
        unlink(partial.c_str());
        unlink((partial + "-wal").c_str());
        unlink((partial + "-shm").c_str());
    }
    return ok;
}

}  // namespace programs
