// The record's columns (stores/fields.h) as the SQLite backend's
// statements write, bind and read them. Every statement of the records and
// of the audit trail is written from these. The tables' own DDL is not:
// each schema step keeps the text it had when it was made.
#ifndef STORES_SQLITE_COLUMNS_H
#define STORES_SQLITE_COLUMNS_H

#include "programs/store.h"
#include "stores/fields.h"
#include "stores/sqlite/db.h"

#include <optional>
#include <string>

namespace stores::sqlite {

// "first_name, address1, ..., balance", each name followed by suffix
// ("_before", "_after").
std::string FieldColumns(const char* suffix = "");
// "first_name = ?, ..., balance = ?".
std::string FieldAssignments();
// "?, ?, ...": n placeholders.
std::string Placeholders(int n);

// Binds c's fields in the order of FieldColumns; nulls when there is no c.
void BindFields(Statement& stmt, const programs::Customer& c);
void BindFields(Statement& stmt, const std::optional<programs::Customer>& c);
// Binds the key and the fields, in the order of the table's columns.
void BindRecord(Statement& stmt, const std::string& store, const programs::Customer& c);

// The fields from column first on; none when they are null.
void ReadFields(const Statement& stmt, int first, programs::Customer& c);
std::optional<programs::Customer> ReadOptionalFields(const Statement& stmt, int first);

}  // namespace stores::sqlite

#endif
