// A consistent copy of a live SQLite store, taken with SQLite's online
// backup while servers keep writing.
#ifndef STORES_SQLITE_BACKUP_H
#define STORES_SQLITE_BACKUP_H

#include <string>

namespace stores {

// Copies the database at path to the file to (mode 0600): written beside it
// under a temporary name, checked with PRAGMA integrity_check and only then
// put in place as to, so that to is never a partial copy. An existing to is
// replaced only when replace is set, and never when it is the store itself
// (by its device and inode or by its resolved path), one of the store's
// -wal, -shm or -journal files, or another store SQLite has open (its -wal,
// -shm or -journal beside it). False, with the reason in error, when the
// copy is not made.
bool BackupSqlite(const std::string& path, const std::string& to, bool replace, int busyTimeoutMs,
                  std::string& error);

}  // namespace stores

#endif
