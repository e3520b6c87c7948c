/*
 * text.h — the text of windows and controls between the program's
 * single-byte strings and Qt, and text drawing flags.
 *
 * The program's strings are single-byte (one byte, one character, so a text
 * limit of n characters fits an n-byte field); they map onto Latin-1.
 */
#ifndef PM_CONTROLS_TEXT_H
#define PM_CONTROLS_TEXT_H

#include "pm/pm.h"

#include <QFont>
#include <QString>

#include <string>

namespace pm {

QString FromPm(const char* pch, LONG cch = -1);
QString FromPm(const std::string& s);
/* Characters outside the single-byte set become '?'. */
std::string ToPm(const QString& s);
/* A menu or button text: the mnemonic '~' becomes Qt's '&'. */
QString MnemonicText(const std::string& s);
/* The letter that follows '~', lower case, or 0. */
QChar MnemonicOf(const std::string& s);

/* Copies text into a buffer of cchBuffer bytes (at most cchBuffer - 1
 * characters and a terminating zero); returns the characters copied. */
LONG CopyText(const std::string& text, LONG cchBuffer, char* pchBuffer);

/* Qt text flags of DT_* alignment and word-break flags. */
int TextFlagsFromDt(ULONG fl);
/* The metrics of a font in the form of FONTMETRICS. */
FONTMETRICS FontMetricsOf(const QFont& font);

}  // namespace pm

#endif /* PM_CONTROLS_TEXT_H */
