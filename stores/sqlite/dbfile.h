// The database file of a storage backend: private to its owner.
#ifndef STORES_SQLITE_DBFILE_H
#define STORES_SQLITE_DBFILE_H

#include <string>

namespace stores {

// Creates the missing parent folders of path (mode 0700) and the file
// itself (mode 0600) unless it exists. False, with the reason in error,
// when that cannot be done.
bool PrepareDatabaseFile(const std::string& path, std::string& error);

}  // namespace stores

#endif
