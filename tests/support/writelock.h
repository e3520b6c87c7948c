// Holds a SQLite database's write lock while it lives, so that requests to
// it wait (in the library or in velmsrv) as they would behind another writer.
#ifndef TESTS_SUPPORT_WRITELOCK_H
#define TESTS_SUPPORT_WRITELOCK_H

#include <sqlite3.h>

#include <string>

namespace testenv {

class WriteLock {
public:
    explicit WriteLock(const std::string& path) {
        sqlite3_open(path.c_str(), &db_);
        ok_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;
    ~WriteLock() { Release(); }
    void Release() {
        if (!db_) return;
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
        db_ = nullptr;
    }
    bool ok() const { return ok_; }

private:
    sqlite3* db_ = nullptr;
    bool ok_ = false;
};

}  // namespace testenv

#endif
