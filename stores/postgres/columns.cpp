/*
 * Builds the column lists and numbered placeholders of SQL statements, and moves a customer's
 * fields into parameters and out of result rows. Text, binding and reading must keep one column
 * order, or values land in the wrong columns.
 */
#include "stores/postgres/columns.h"

namespace stores::pg {

using programs::Customer;

// AddFields and ReadFields follow kFieldColumns: first name, three address
// lines, balance.
static_assert(kFieldCount == 5);

std::string FieldColumns(const char* suffix) {
    return JoinFields([&](const std::string& name, int) { return name + suffix; });
}

std::string FieldAssignments(int first) {
    return JoinFields(
        [&](const std::string& name, int i) { return name + " = $" + std::to_string(first + i); });
}

std::string Placeholders(int first, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? ", $" : "$") + std::to_string(first + i);
    return out;
}

void AddFields(Params& p, const Customer& c) {
    p.Add(c.firstName);
    for (const std::string& line : c.address) p.Add(line);
    p.Add(std::to_string(c.balance));
}

void AddFields(Params& p, const std::optional<Customer>& c) {
    if (c) return AddFields(p, *c);
    // An absent customer still takes five parameters, so later numbers hold: in the audit insert
    // the fields before are $7 to $11 and those after $12 to $16 either way.
    for (int i = 0; i < kFieldCount; ++i) p.AddNull();
}

void ReadFields(const Result& r, int row, int first, Customer& c) {
    c.firstName = r.Text(row, first);
    for (int i = 0; i < 3; ++i) c.address[i] = r.Text(row, first + 1 + i);
    c.balance = r.Int(row, first + 4);
}

std::optional<Customer> ReadOptionalFields(const Result& r, int row, int first) {
    // The balance, the last field, stands for the whole group: with first = 7, column 11 decides.
    if (r.Null(row, first + kFieldCount - 1)) return std::nullopt;
    Customer c;
    ReadFields(r, row, first, c);
    return c;
}

}  // namespace stores::pg
