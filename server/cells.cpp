/*
 * Builds each cell byte by byte: text and JSON share Escaped and differ only in the escape's form,
 * while CSV converts to UTF-8 and quotes only at need.
 */
#include "server/cells.h"

#include <cstdio>

namespace velmsrv {
namespace {

bool Plain(unsigned char ch) { return ch >= 0x20 && ch < 0x7F && ch != '"' && ch != '\\'; }

// A control byte of Latin-1: C0, DEL and C1.
bool Control(unsigned char ch) { return ch < 0x20 || (ch >= 0x7F && ch < 0xA0); }

std::string Hex(unsigned char ch, const char* form) {
    char text[8];
    std::snprintf(text, sizeof text, form, ch);
    return text;
}

std::string Escaped(const std::string& text, const char* form) {
    std::string out = "\"";
    for (unsigned char ch : text)
        out += Plain(ch) ? std::string(1, static_cast<char>(ch)) : Hex(ch, form);
    return out + "\"";
}

// Two bytes are enough up to 0xFF: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
void AppendUtf8(std::string& out, unsigned char ch) {
    if (ch < 0x80) {
        out += static_cast<char>(ch);
        return;
    }
    out += static_cast<char>(0xC0 | (ch >> 6));
    out += static_cast<char>(0x80 | (ch & 0x3F));
}

}  // namespace

std::string TextCell(const std::string& text) { return Escaped(text, "\\x%02X"); }

std::string JsonString(const std::string& text) { return Escaped(text, "\\u%04x"); }

std::string CsvCell(const std::string& text) {
    std::string out;
    // Looks at the raw text, since a leading tab has become \x09 in out.
    if (!text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos)
        out += '\'';
    for (unsigned char ch : text) {
        if (Control(ch) || ch == '\\')
            out += Hex(ch, "\\x%02X");
        else
            AppendUtf8(out, ch);
    }
    // Line breaks were escaped above as control bytes, so only a comma or a quote can call for
    // quoting.
    if (out.find_first_of(",\"") == std::string::npos) return out;
    std::string quoted = "\"";
    for (char ch : out) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    return quoted + "\"";
}

}  // namespace velmsrv
