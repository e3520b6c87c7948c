// The audit table of the PostgreSQL backend, as the record store writes it.
#ifndef STORES_POSTGRES_AUDIT_H
#define STORES_POSTGRES_AUDIT_H

#include "programs/audit.h"
#include "stores/postgres/result.h"

namespace stores {

// The statements that make the audit table: a step of the store's schema
// migration, run by the role that owns the tables. The serving role is
// granted INSERT and SELECT on it only, so no request can change or delete a
// row.
extern const char* const kPostgresAuditTable[2];
// The next step: every row's time is the database's clock at its insert,
// whatever time an insert names (a default, and a trigger that overwrites
// a given one), so that the serving role, which may insert rows, cannot
// back-date one.
extern const char* const kPostgresAuditClock[3];
inline constexpr const char* kPostgresAuditGrant = "GRANT SELECT, INSERT ON audit TO %I";

// The statement that inserts entry's row within a change's transaction, at
// the database's clock (one clock for every server on the database; entry's
// own time is not sent): its text, with its parameters put in params, which
// holds none before.
const char* InsertPostgresAudit(const programs::AuditEntry& entry, pg::Params& params);

}  // namespace stores

#endif
