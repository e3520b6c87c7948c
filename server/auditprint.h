// The lines of velmsrv audit: text for people, CSV for spreadsheets, JSON
// (one object per line) for programs, each made by walking one table of
// the row's fields. Record texts are Latin-1 bytes, written as
// server/cells.h says for each format.
#ifndef SERVER_AUDITPRINT_H
#define SERVER_AUDITPRINT_H

#include "programs/audit.h"

#include <string>

namespace velmsrv {

// The first line of a format ("" when it has none).
std::string AuditHeader(const std::string& format);

// One row in format (text, csv or json), ending with a newline.
std::string AuditLine(const programs::AuditEntry& entry, const std::string& format);

// "create", "update" or "delete".
const char* RequestName(char code);

}  // namespace velmsrv

#endif
