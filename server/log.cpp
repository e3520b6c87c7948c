/*
 * Writes lines to standard error with one write call each, and turns arbitrary bytes into
 * printable ASCII that can stand in such a line.
 */
#include "server/log.h"

#include <cstdio>
#include <unistd.h>

namespace velmsrv {

void Log(const std::string& line) {
    std::string text = "velmsrv: " + line + "\n";
    ssize_t ignored = write(STDERR_FILENO, text.data(), text.size());
    (void)ignored;
}

std::string Printable(const std::string& text, size_t max) {
    std::string out;
    // max counts bytes of text, not of the result: an escaped byte becomes four characters, so 32
    // of them give 128, and the dots come on top.
    for (size_t i = 0; i < text.size() && i < max; ++i) {
        unsigned char ch = static_cast<unsigned char>(text[i]);
        // The backslash is escaped as well, as \x5C, so that a \x41 typed by a peer can't be taken
        // for an escaped byte.
        if (ch >= 0x20 && ch < 0x7F && ch != '\\') {
            out += static_cast<char>(ch);
            continue;
        }
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", ch);
        out += hex;
    }
    if (text.size() > max) out += "...";
    return out;
}

}  // namespace velmsrv
