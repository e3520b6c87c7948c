/*
 * fonts.cpp — the dialog font and dialog units, and fonts named by
 * presentation parameters.
 */
#include "pm/core/core.h"

#include <QFontMetrics>

#include <cstdlib>
#include <cstring>

namespace pm {

// Makes the fonts the layer draws with and turns dialog units into pixels from the metrics of one
// shared 9-point font. That font and its two metrics are computed on first use and then kept.
const QFont& DialogFont() {
    static QFont font = [] {
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPointSize(9);
        return f;
    }();
    return font;
}

LONG DialogUnitsToPixelsX(LONG x) {
    static int avg = QFontMetrics(DialogFont()).averageCharWidth();
    return x * avg / 4;
}

LONG DialogUnitsToPixelsY(LONG y) {
    static int height = QFontMetrics(DialogFont()).height();
    return y * height / 8;
}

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
