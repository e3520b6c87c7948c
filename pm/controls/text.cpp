/* text.cpp — single-byte text to Qt and back. */
#include "pm/controls/text.h"

#include <algorithm>
#include <cstring>

namespace pm {

QString FromPm(const char* pch, LONG cch) {
    if (!pch) return QString();
    // A negative count means the text ends at its zero byte.
    if (cch < 0) cch = LONG(std::strlen(pch));
    return QString::fromLatin1(pch, cch);
}

QString FromPm(const std::string& s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }

std::string ToPm(const QString& s) {
    std::string out;
    out.reserve(size_t(s.size()));
    // Codes below 0x100 keep their value as one byte; the euro sign, U+20AC, becomes '?'.
    for (QChar c : s) out.push_back(c.unicode() < 0x100 ? char(c.unicode()) : '?');
    return out;
}

QString MnemonicText(const std::string& s) {
    QString out;
    for (char c : s) {
        // A literal '&' is doubled so that Qt does not take it for a mnemonic: "~Cut & Paste"
        // gives "&Cut && Paste".
        if (c == '~')
            out += QLatin1Char('&');
        else if (c == '&')
            out += QStringLiteral("&&");
        else
            out += QChar(uchar(c));
    }
    return out;
}

QChar MnemonicOf(const std::string& s) {
    size_t i = s.find('~');
    // With no '~', or with '~' as the last character, there is no letter.
    if (i == std::string::npos || i + 1 >= s.size()) return QChar();
    return QChar(uchar(s[i + 1])).toLower();
}

LONG CopyText(const std::string& text, LONG cchBuffer, char* pchBuffer) {
    if (!pchBuffer || cchBuffer <= 0) return 0;
    // One byte is kept for the zero: "Hello" into 4 bytes copies "Hel" and returns 3.
    size_t n = std::min(text.size(), size_t(cchBuffer - 1));
    std::memcpy(pchBuffer, text.data(), n);
    pchBuffer[n] = 0;
    return LONG(n);
}

}  // namespace pm
