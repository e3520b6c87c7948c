// The audit table of the SQLite backend, as the record store writes it.
#ifndef PROGRAMS_SQLITEAUDIT_H
#define PROGRAMS_SQLITEAUDIT_H

#include "programs/audit.h"

struct sqlite3;

namespace programs {

// Creates the audit table, its index and the triggers that refuse any
// UPDATE or DELETE of its rows; part of the store's schema migration.
int CreateSqliteAuditTable(sqlite3* db);

// Appends entry's row within the transaction running on db; the SQLite
// result code (SQLITE_OK when written).
int AppendSqliteAudit(sqlite3* db, const AuditEntry& entry);

}  // namespace programs

#endif
