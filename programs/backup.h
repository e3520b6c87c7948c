// A consistent copy of a live SQLite store, taken with SQLite's online
// backup while servers keep writing.
#ifndef PROGRAMS_BACKUP_H
#define PROGRAMS_BACKUP_H

#include <string>

namespace programs {

// Copies the database at path to the file to (mode 0600): written beside it
// under a temporary name, checked with PRAGMA integrity_check and only then
// renamed over to, so that to is never a partial copy. False, with the
// reason in error, when that cannot be done.
bool BackupSqlite(const std::string& path, const std::string& to, int busyTimeoutMs,
                  std::string& error);

}  // namespace programs

#endif
