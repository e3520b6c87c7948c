/*
 * Builds the column lists of SQL text, binds a customer's values to them and reads them back from
 * a row. Placeholders are positional, so the text and the binders must keep one field order.
 */
#include "stores/sqlite/columns.h"

namespace stores::sqlite {

using programs::Customer;

// BindFields and ReadFields follow kFieldColumns: first name, three address
// lines, balance.
static_assert(kFieldCount == 5);

std::string FieldColumns(const char* suffix) {
    return JoinFields([&](const std::string& name, int) { return name + suffix; });
}

std::string FieldAssignments() {
    return JoinFields([](const std::string& name, int) { return name + " = ?"; });
}

std::string Placeholders(int n) {
    std::string out;
    // The comma goes before each mark but the first: 3 gives "?, ?, ?", and 0 gives an empty
    // string.
    for (int i = 0; i < n; ++i) out += i ? ", ?" : "?";
    return out;
}

void BindFields(Statement& stmt, const Customer& c) {
    stmt.Bind(c.firstName);
    for (const std::string& line : c.address) stmt.Bind(line);
    stmt.Bind(c.balance);
}

void BindFields(Statement& stmt, const std::optional<Customer>& c) {
    if (c) return BindFields(stmt, *c);
    // Nulls use up the same five parameters, so whatever is bound next still lands in its place.
    for (int i = 0; i < kFieldCount; ++i) stmt.BindNull();
}

void BindRecord(Statement& stmt, const std::string& store, const Customer& c) {
    stmt.Bind(store).Bind(c.accountNo).Bind(c.surname);
    BindFields(stmt, c);
}

void ReadFields(const Statement& stmt, int first, Customer& c) {
    c.firstName = stmt.Text(first);
    for (int i = 0; i < 3; ++i) c.address[i] = stmt.Text(first + 1 + i);
    c.balance = stmt.Int(first + 4);
}

std::optional<Customer> ReadOptionalFields(const Statement& stmt, int first) {
    // The balance, last of the five, decides for all: with first = 2, column 6 is tested.
    if (stmt.Null(first + kFieldCount - 1)) return std::nullopt;
    Customer c;
    ReadFields(stmt, first, c);
    return c;
}

}  // namespace stores::sqlite
