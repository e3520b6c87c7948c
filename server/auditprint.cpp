/*
 * Turns one audit entry into one line of text, CSV or JSON. AuditLine picks the format, and each
 * line builder passes the free texts through the escaping of its format: Quoted, Csv or Json. The
 * before and after records are optional, and which of them is present decides what a line shows.
 * Nothing here keeps state or prints; the caller writes out the returned strings. The CSV header
 * and the CSV line builder must agree on the number and order of columns.
 */
#include "server/auditprint.h"

#include "commarea/commarea.h"
#include "server/utctime.h"

#include <cstdio>
#include <vector>

namespace velmsrv {
namespace {

using programs::AuditEntry;
using programs::Customer;

std::string Hex(unsigned char ch, const char* form) {
    char text[8];
    std::snprintf(text, sizeof text, form, ch);
    return text;
}

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    // The loop variable is unsigned on purpose: a negative char would be widened with its sign,
    // and Hex would print it as a large number instead of two digits. The quote and the backslash
    // are escaped too, the quote as \x22, so a text cannot appear to end early.
    for (unsigned char ch : text)
        out += ch >= 0x20 && ch < 0x7F && ch != '"' && ch != '\\'
                   ? std::string(1, static_cast<char>(ch))
                   : Hex(ch, "\\x%02X");
    return out + "\"";
}

std::string Json(const std::string& text) {
    std::string out = "\"";
    for (unsigned char ch : text)
        out += ch >= 0x20 && ch < 0x7F && ch != '"' && ch != '\\'
                   ? std::string(1, static_cast<char>(ch))
                   : Hex(ch, "\\u%04x");
    return out + "\"";
}

// Only a text with a comma, quote or line break is put in quotes, and quotes inside it are
// doubled: a"b becomes "a""b". Other bytes pass unchanged.
std::string Csv(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char ch : text) out += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    return out + "\"";
}

// Negative numbers bring their own sign from to_string, and zero gets none: 30 gives +30, -30
// stays -30.
std::string Signed(int n) { return (n > 0 ? "+" : "") + std::to_string(n); }

std::string Address(const Customer& c) {
    return Quoted(c.address[0]) + " " + Quoted(c.address[1]) + " " + Quoted(c.address[2]);
}

std::string TextFields(const Customer& c) {
    return "first name " + Quoted(c.firstName) + ", address " + Address(c) + ", balance " +
           std::to_string(c.balance);
}

// An update: the balance always, with its difference, so that two updates
// from one starting balance stand out; the texts only when they changed.
std::string TextChange(const Customer& b, const Customer& a) {
    // A balance going from 100 to 70 reads "balance 100 -> 70 (-30)".
    std::string out = "balance " + std::to_string(b.balance) + " -> " + std::to_string(a.balance) +
                      " (" + Signed(a.balance - b.balance) + ")";
    if (b.firstName != a.firstName)
        out += ", first name " + Quoted(b.firstName) + " -> " + Quoted(a.firstName);
    for (int i = 0; i < 3; ++i)
        if (b.address[i] != a.address[i])
            out += ", address line " + std::to_string(i + 1) + " " + Quoted(b.address[i]) + " -> " +
                   Quoted(a.address[i]);
    return out;
}

std::string TextLine(const AuditEntry& e) {
    std::string out = FormatUtc(e.atMicros) + "  " + Quoted(e.userid) + "  " + Quoted(e.peer) +
                      "  " + e.program + "  " + RequestName(e.code) + "  " + e.accountNo + "  " +
                      Quoted(e.surname) + "  ";
    // With both records the line shows the change; with one, the full fields of that one. With
    // neither, it ends after the surname.
    if (e.before && e.after)
        out += TextChange(*e.before, *e.after);
    else if (e.after)
        out += TextFields(*e.after);
    else if (e.before)
        out += TextFields(*e.before);
    return out + "\n";
}

// Adds five cells in every case, empty ones for a missing record, so that the columns after it do
// not shift.
void CsvFields(const std::optional<Customer>& c, std::vector<std::string>& cells) {
    cells.push_back(c ? Csv(c->firstName) : "");
    for (int i = 0; i < 3; ++i) cells.push_back(c ? Csv(c->address[i]) : "");
    cells.push_back(c ? std::to_string(c->balance) : "");
}

// Seven leading cells, five before, five after and the difference make 18, matching the names in
// AuditHeader. A column added here has to be added there at the same place.
std::string CsvLine(const AuditEntry& e) {
    std::vector<std::string> cells{FormatUtc(e.atMicros), Csv(e.userid),       Csv(e.peer),
                                   Csv(e.program),        RequestName(e.code), e.accountNo,
                                   Csv(e.surname)};
    CsvFields(e.before, cells);
    CsvFields(e.after, cells);
    // The difference stays empty unless both records exist, so a create or delete is not mistaken
    // for a change of zero.
    cells.push_back(e.before && e.after ? std::to_string(e.after->balance - e.before->balance)
                                        : "");
    std::string out;
    for (size_t i = 0; i < cells.size(); ++i) out += (i ? "," : "") + cells[i];
    return out + "\r\n";
}

// A missing record becomes the JSON value null, so the keys before and after are present in every
// object.
std::string JsonFields(const std::optional<Customer>& c) {
    if (!c) return "null";
    return "{\"first_name\":" + Json(c->firstName) + ",\"address\":[" + Json(c->address[0]) + "," +
           Json(c->address[1]) + "," + Json(c->address[2]) +
           "],\"balance\":" + std::to_string(c->balance) + "}";
}

std::string JsonLine(const AuditEntry& e) {
    std::string out = "{\"time\":\"" + FormatUtc(e.atMicros) + "\",\"user\":" + Json(e.userid) +
                      ",\"peer\":" + Json(e.peer) + ",\"program\":" + Json(e.program) +
                      ",\"request\":\"" + RequestName(e.code) +
                      "\",\"account\":" + Json(e.accountNo) + ",\"surname\":" + Json(e.surname) +
                      ",\"before\":" + JsonFields(e.before) + ",\"after\":" + JsonFields(e.after);
    // Unlike those two keys, this one is left out when there is nothing to compare.
    if (e.before && e.after)
        out += ",\"balance_difference\":" + std::to_string(e.after->balance - e.before->balance);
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

std::string AuditHeader(const std::string& format) {
    if (format != "csv") return "";
    return "time,user,peer,program,request,account,surname,"
           "first_name_before,address1_before,address2_before,address3_before,balance_before,"
           "first_name_after,address1_after,address2_after,address3_after,balance_after,balance_"
           "difference\r\n";
}

// Any format other than csv and json, a misspelt one included, gives text.
std::string AuditLine(const AuditEntry& e, const std::string& format) {
    if (format == "csv") return CsvLine(e);
    if (format == "json") return JsonLine(e);
    return TextLine(e);
}

}  // namespace velmsrv
