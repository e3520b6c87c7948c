// The audit table of the SQLite backend, as the record store writes it.
#ifndef STORES_SQLITE_AUDIT_H
#define STORES_SQLITE_AUDIT_H

#include "programs/audit.h"

struct sqlite3;
struct sqlite3_stmt;

namespace stores {

// Creates the audit table, its index and the triggers that refuse any
// UPDATE or DELETE of its rows; part of the store's schema migration.
int CreateSqliteAuditTable(sqlite3* db);

// The statement that appends a row, and the binding of entry's values to it
// (a statement prepared from it, fresh or reset); the SQLite result code.
const char* SqliteAuditInsertSql();
int BindSqliteAudit(sqlite3_stmt* stmt, const programs::AuditEntry& entry);

// Appends entry's row within the transaction running on db, preparing the
// statement for this one row; the SQLite result code (SQLITE_OK when
// written).
int AppendSqliteAudit(sqlite3* db, const programs::AuditEntry& entry);

}  // namespace stores

#endif
