// The record's columns (stores/fields.h) as the PostgreSQL backend's
// statements write, bind and read them. Every statement of the records and
// of the audit trail is written from these. The tables' own DDL is not:
// each schema step keeps the text it had when it was made.
#ifndef STORES_POSTGRES_COLUMNS_H
#define STORES_POSTGRES_COLUMNS_H

#include "programs/store.h"
#include "stores/fields.h"
#include "stores/postgres/result.h"

#include <optional>
#include <string>

namespace stores::pg {

// "first_name, address1, ..., balance", each name followed by suffix
// ("_before", "_after").
std::string FieldColumns(const char* suffix = "");
// "first_name = $first, ...", numbered on from first.
std::string FieldAssignments(int first);
// "$first, $first+1, ...": n placeholders.
std::string Placeholders(int first, int n);

// Adds c's fields in the order of FieldColumns; nulls when there is no c.
void AddFields(Params& p, const programs::Customer& c);
void AddFields(Params& p, const std::optional<programs::Customer>& c);

// The fields of row from column first on; none when they are null.
void ReadFields(const Result& r, int row, int first, programs::Customer& c);
std::optional<programs::Customer> ReadOptionalFields(const Result& r, int row, int first);

}  // namespace stores::pg

#endif
