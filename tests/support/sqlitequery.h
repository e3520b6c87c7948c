// The first column of the first row a query of a SQLite database answers,
// as text; empty when there is none.
#ifndef TESTS_SUPPORT_SQLITEQUERY_H
#define TESTS_SUPPORT_SQLITEQUERY_H

#include <sqlite3.h>

#include <string>

namespace testsql {

inline std::string QueryText(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    std::string text;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0))
        text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    return text;
}

}  // namespace testsql

#endif
