// Small helpers of the tests that look into a SQLite database themselves.
#ifndef TESTS_SUPPORT_SQLITEQUERY_H
#define TESTS_SUPPORT_SQLITEQUERY_H

#include <sqlite3.h>

#include <string>

namespace testsql {

// The first column of the first row a query of a SQLite database answers,
// as text; empty when there is none.
inline std::string QueryText(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    std::string text;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0))
        text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    return text;
}

// Makes the audit trail of the database at path refuse the row of every
// change to a record named surname, as a failing write would: the change
// fails inside its transaction. False when the trigger could not be made.
inline bool RefuseAuditRowsOf(const std::string& path, const std::string& surname) {
    sqlite3* db = nullptr;
    std::string sql = "CREATE TRIGGER refuse_" + surname +
                      " BEFORE INSERT ON audit WHEN NEW.surname = '" + surname +
                      "' BEGIN SELECT RAISE(ABORT, 'refused by the test'); END";
    bool made = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
                sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return made;
}

}  // namespace testsql

#endif
