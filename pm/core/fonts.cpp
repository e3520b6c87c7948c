/*
 * fonts.cpp — the dialog font (the application's) and dialog units, and
 * fonts named by presentation parameters.
 */
#include "pm/core/core.h"

#include <QApplication>
#include <QFontMetrics>

#include <cstdlib>
#include <cstring>

namespace pm {

namespace {

/* The dialog font and the two measures dialog units are made of. */
struct DialogUnits {
    QFont font;
    int avgCharWidth = 0;
    int charHeight = 0;
};

/* The dialogs draw with the application's font, which the platform theme
 * takes from the desktop's settings (Qt's own "Sans Serif" 9, which
 * fontconfig gives as DejaVu Sans 9, where it sets none). Dialog units come
 * from that font, as the classic platform took them from the system font,
 * so a larger desktop font makes every dialog larger and its labels still
 * fit. Measured again whenever the application font changes. */
const DialogUnits& Units() {
    static DialogUnits units;
    QFont font = QApplication::font();
    if (units.charHeight == 0 || !(font == units.font)) {
        QFontMetrics fm(font);
        units = {font, fm.averageCharWidth(), fm.height()};
    }
    return units;
}

}  // namespace

const QFont& DialogFont() { return Units().font; }

LONG DialogUnitsToPixelsX(LONG x) { return x * Units().avgCharWidth / 4; }

LONG DialogUnitsToPixelsY(LONG y) { return y * Units().charHeight / 8; }

/* "10.System Monospaced": point size, a dot, the face. */
QFont FontFromNameSize(const char* pszNameSize) {
    if (!pszNameSize) return DialogFont();
    char* end = nullptr;
    long points = std::strtol(pszNameSize, &end, 10);
    // "10.System Monospaced" gives 10 points and a face containing "Mono", so the monospaced font;
    // without a dot the face stays empty and the sans font is used.
    QString face = end && *end == '.' ? QString::fromLatin1(end + 1) : QString();
    bool mono = face.contains(QLatin1String("Mono"), Qt::CaseInsensitive) ||
                face.contains(QLatin1String("Courier"), Qt::CaseInsensitive);
    QFont font(mono ? QStringLiteral("DejaVu Sans Mono") : QStringLiteral("DejaVu Sans"));
    font.setStyleHint(mono ? QFont::Monospace : QFont::SansSerif);
    font.setPointSize(points > 0 ? int(points) : 9);
    return font;
}

}  // namespace pm
