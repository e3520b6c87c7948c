// The SQLite backend: a store in one database file, shared by the
// processes that open it (WAL mode). The embedded server programs of the
// library open it directly; a record server through its row in the table
// of backends (sqlite:PATH).
#ifndef STORES_SQLITE_SQLITE_H
#define STORES_SQLITE_SQLITE_H

#include "programs/audit.h"
#include "programs/store.h"
#include "programs/users.h"
#include "stores/backend.h"

#include <memory>
#include <string>

namespace stores {

extern const Backend kSqliteBackend;

// How a database without the record schema is treated when it is opened.
enum class SchemaSetup {
    CreateWithSamples,  // create the schema and the sample customers (the embedded default)
    Create,             // create the schema alone; the stores start empty
    Require,            // refuse it: error then ends with kNoSchema
};
inline constexpr const char* kNoSchema = "holds no record schema";

// The store on the database file at path (created with mode 0600, its
// missing parent folders with 0700, and, as setup says, given its schema on
// first use). A lock is waited for at most busyTimeoutMs, and within an
// operation no longer than its bounds allow. Null, with the reason in
// error, when the database cannot be opened.
std::unique_ptr<programs::Store>
OpenSqliteStore(const std::string& path, int busyTimeoutMs, std::string& error,
                SchemaSetup setup = SchemaSetup::CreateWithSamples);

// The audit trail of the database at path (which must hold the record
// schema). Null, with the reason in error, when it cannot be opened.
std::unique_ptr<programs::Audit> OpenSqliteAudit(const std::string& path, int busyTimeoutMs,
                                                 std::string& error);

// Creates the user table of the database at path unless it is there (one
// transaction, so two at once do not race).
bool InitSqliteUsers(const std::string& path, int busyTimeoutMs, std::string& error);

// The users of the database at path; null, with the reason in error
// (ending with kNoUserTable when the table is missing), when they cannot be
// read.
std::unique_ptr<programs::Users> OpenSqliteUsers(const std::string& path, int busyTimeoutMs,
                                                 std::string& error);

}  // namespace stores

#endif
