#include "server/auditprint.h"

#include "commarea/commarea.h"
#include "server/cells.h"
#include "server/utctime.h"

#include <span>
#include <vector>

namespace velmsrv {
namespace {

using programs::AuditEntry;
using programs::Customer;

// The fields of a row that say who changed what, in the order of every
// format.
struct EntryField {
    const char* name;  // CSV's column, JSON's key
    std::string (*value)(const AuditEntry& e);
    bool typed;  // a text that came from a person or a peer: quoted in text
};

// The fields of a customer before and after the change. The address lines
// share one name: JSON gives them as one array, text as one item.
// A number is given with its difference in an update.
struct CustomerField {
    const char* name;                        // JSON's key; CSV's column with the line's number
    int line;                                // 1 to 3 for an address line; 0 for a field of its own
    std::string (*text)(const Customer& c);  // exactly one of text and number
    int (*number)(const Customer& c);

    std::string Value(const Customer& c) const {
        return number ? std::to_string(number(c)) : text(c);
    }
};

// clang-format off
const EntryField kEntryFields[] = {
    {"time", [](const AuditEntry& e) { return FormatUtc(e.atMicros); }, false},
    {"user", [](const AuditEntry& e) { return e.userid; }, true},
    {"peer", [](const AuditEntry& e) { return e.peer; }, true},
    {"program", [](const AuditEntry& e) { return e.program; }, false},
    {"request", [](const AuditEntry& e) { return std::string(RequestName(e.code)); }, false},
    {"account", [](const AuditEntry& e) { return e.accountNo; }, false},
    {"surname", [](const AuditEntry& e) { return e.surname; }, true},
};

const CustomerField kCustomerFields[] = {
    {"first_name", 0, [](const Customer& c) { return c.firstName; }, nullptr},
    {"address", 1, [](const Customer& c) { return c.address[0]; }, nullptr},
    {"address", 2, [](const Customer& c) { return c.address[1]; }, nullptr},
    {"address", 3, [](const Customer& c) { return c.address[2]; }, nullptr},
    {"balance", 0, nullptr, [](const Customer& c) { return c.balance; }},
};
// clang-format on

// "first name", "address", "address line 2"
std::string Label(const CustomerField& f, bool line) {
    std::string label = f.name;
    for (char& ch : label)
        if (ch == '_') ch = ' ';
    return line && f.line ? label + " line " + std::to_string(f.line) : label;
}

std::string CsvColumn(const CustomerField& f, const char* when) {
    return std::string(f.name) + (f.line ? std::to_string(f.line) : "") + "_" + when;
}

// A field that begins a group: one of its own, or the first address line.
bool Begins(const CustomerField& f) { return f.line <= 1; }

int Difference(const CustomerField& f, const Customer& before, const Customer& after) {
    return f.number(after) - f.number(before);
}

// "balance_difference"
std::string DifferenceName(const CustomerField& f) { return std::string(f.name) + "_difference"; }

// Text: a create's or a delete's fields, the address lines as one item.
std::string TextFields(const Customer& c) {
    std::string out;
    for (const CustomerField& f : kCustomerFields) {
        if (Begins(f)) out += (out.empty() ? "" : ", ") + Label(f, false);
        out += " " + (f.number ? f.Value(c) : TextCell(f.Value(c)));
    }
    return out;
}

// Text: an update's numbers always, each with its difference, so that two
// updates from one starting balance stand out; its texts only when they
// changed.
std::string TextChange(const Customer& b, const Customer& a) {
    std::vector<std::string> items;
    for (const CustomerField& f : kCustomerFields)
        if (f.number) {
            int difference = Difference(f, b, a);
            items.push_back(Label(f, true) + " " + f.Value(b) + " -> " + f.Value(a) + " (" +
                            (difference > 0 ? "+" : "") + std::to_string(difference) + ")");
        }
    for (const CustomerField& f : kCustomerFields)
        if (!f.number && f.Value(b) != f.Value(a))
            items.push_back(Label(f, true) + " " + TextCell(f.Value(b)) + " -> " +
                            TextCell(f.Value(a)));
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
    return out;
}

std::string TextLine(const AuditEntry& e) {
    std::string out;
    for (const EntryField& f : kEntryFields)
        out += (f.typed ? TextCell(f.value(e)) : f.value(e)) + "  ";
    if (e.before && e.after)
        out += TextChange(*e.before, *e.after);
    else if (e.after)
        out += TextFields(*e.after);
    else if (e.before)
        out += TextFields(*e.before);
    return out + "\n";
}

void CsvFields(const std::optional<Customer>& c, std::vector<std::string>& cells) {
    for (const CustomerField& f : kCustomerFields)
        cells.push_back(!c ? "" : f.number ? f.Value(*c) : CsvCell(f.Value(*c)));
}

std::string CsvRow(const std::vector<std::string>& cells) {
    std::string out;
    for (size_t i = 0; i < cells.size(); ++i) out += (i ? "," : "") + cells[i];
    return out + "\r\n";
}

std::string CsvLine(const AuditEntry& e) {
    std::vector<std::string> cells;
    for (const EntryField& f : kEntryFields) cells.push_back(CsvCell(f.value(e)));
    CsvFields(e.before, cells);
    CsvFields(e.after, cells);
    for (const CustomerField& f : kCustomerFields)
        if (f.number)
            cells.push_back(e.before && e.after ? std::to_string(Difference(f, *e.before, *e.after))
                                                : "");
    return CsvRow(cells);
}

std::string CsvHeader() {
    std::vector<std::string> cells;
    for (const EntryField& f : kEntryFields) cells.emplace_back(f.name);
    for (const char* when : {"before", "after"})
        for (const CustomerField& f : kCustomerFields) cells.push_back(CsvColumn(f, when));
    for (const CustomerField& f : kCustomerFields)
        if (f.number) cells.push_back(DifferenceName(f));
    return CsvRow(cells);
}

// JSON: an object of the customer's fields, the address lines as an array.
std::string JsonFields(const std::optional<Customer>& c) {
    if (!c) return "null";
    std::string out = "{";
    std::span<const CustomerField> fields = kCustomerFields;
    for (size_t i = 0; i < fields.size(); ++i) {
        const CustomerField& f = fields[i];
        bool last = i + 1 == fields.size() || Begins(fields[i + 1]);
        if (Begins(f)) out += std::string(out.size() > 1 ? "," : "") + "\"" + f.name + "\":";
        if (f.line == 1) out += "[";
        out += f.number ? f.Value(*c) : JsonString(f.Value(*c));
        if (f.line) out += last ? "]" : ",";
    }
    return out + "}";
}

std::string JsonLine(const AuditEntry& e) {
    std::string out = "{";
    for (const EntryField& f : kEntryFields)
        out +=
            std::string(out.size() > 1 ? "," : "") + "\"" + f.name + "\":" + JsonString(f.value(e));
    out += ",\"before\":" + JsonFields(e.before) + ",\"after\":" + JsonFields(e.after);
    for (const CustomerField& f : kCustomerFields)
        if (f.number && e.before && e.after)
            out += ",\"" + DifferenceName(f) +
                   "\":" + std::to_string(Difference(f, *e.before, *e.after));
    return out + "}\n";
}

}  // namespace

// The names go into CSV and JSON without escaping, so they must stay free of quotes, commas and
// backslashes.
const char* RequestName(char code) {
    switch (code) {
    case COMM_REQ_CREATE: return "create";
    case COMM_REQ_READ: return "read";
    case COMM_REQ_UPDATE: return "update";
    case COMM_REQ_DELETE: return "delete";
    }
    return "unknown";
}

std::string AuditHeader(const std::string& format) { return format == "csv" ? CsvHeader() : ""; }

// Any format other than csv and json, a misspelt one included, gives text.
std::string AuditLine(const AuditEntry& e, const std::string& format) {
    if (format == "csv") return CsvLine(e);
    if (format == "json") return JsonLine(e);
    return TextLine(e);
}

}  // namespace velmsrv
