// One number from a SQLite database file, read-only, for tests that check
// what a store holds.
#ifndef TESTS_SUPPORT_SQLQUERY_H
#define TESTS_SUPPORT_SQLQUERY_H

#include <sqlite3.h>

#include <string>

namespace testsql {

// The first column of the first row sql gives on the database at path; -1
// when there is none.
inline int QueryInt(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    int n = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : -1;
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return n;
}

}  // namespace testsql

#endif
