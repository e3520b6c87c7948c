/*
 * Makes sure a database file and the folders above it exist before the database is opened.
 */
#include "stores/sqlite/dbfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stores {
namespace {

bool MakeFolders(const std::string& dir, std::string& error) {
    // Starting at 1 skips a leading slash: "/a/b" makes "/a", then "/a/b". Folders already there
    // are passed over.
    for (size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos != dir.size() && dir[pos] != '/') continue;
        std::string part = dir.substr(0, pos);
        if (mkdir(part.c_str(), 0700) == 0 || errno == EEXIST) continue;
        error = part + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

bool PrepareDatabaseFile(const std::string& path, std::string& error) {
    size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash), error))
        return false;
    // Without O_EXCL or O_TRUNC an existing file keeps its content and its mode.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    close(fd);
    return true;
}

}  // namespace stores
