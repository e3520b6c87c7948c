// How one value is written in each format of velmsrv's listings (audit,
// user list). Record texts are Latin-1 bytes.
#ifndef SERVER_CELLS_H
#define SERVER_CELLS_H

#include <string>

namespace velmsrv {

// "..." with every byte outside printable ASCII, a quote and a backslash
// shown as \xNN: for people, one line whatever the text holds.
std::string TextCell(const std::string& text);

// A CSV cell a spreadsheet takes as text and never runs: Latin-1 turned
// into UTF-8; a control byte or a backslash shown as \xNN; a text that
// begins with =, +, -, @, a tab or a carriage return led by a ', so that
// it is not taken for a formula; quoted when it holds a comma or a quote.
std::string CsvCell(const std::string& text);

// A JSON string: every byte outside printable ASCII, a quote and a
// backslash as its Unicode escape (Latin-1 is the first 256 code points).
std::string JsonString(const std::string& text);

}  // namespace velmsrv

#endif
