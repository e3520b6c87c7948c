// The record schema of the SQLite backend, versioned in the file's
// user_version and brought up to date when the store is opened.
#ifndef STORES_SQLITE_SCHEMA_H
#define STORES_SQLITE_SCHEMA_H

#include "stores/sqlite/db.h"
#include "stores/sqlite/sqlite.h"

namespace stores::sqlite {

// Creates or migrates the schema of the database on db as setup says,
// trying again while another process does the same until busyTimeoutMs has
// passed; the SQLite result code, SQLITE_NOTFOUND when setup requires a
// schema the file lacks.
int PrepareSchemaWithin(Connection& db, int busyTimeoutMs, SchemaSetup setup);

}  // namespace stores::sqlite

#endif
