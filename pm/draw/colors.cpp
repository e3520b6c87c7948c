/* colors.cpp — the 16-colour table and the colours of a window. */
#include "pm/draw/colors.h"

#include "pm/core/window.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace pm {

namespace {

/* CLR_BLUE (1) to CLR_PALEGRAY (15); index 0 is the window background. */
constexpr std::array<QRgb, 16> kColorTable = {
    0x000000, 0x0000FF, 0xFF0000, 0xFF00FF, 0x00FF00, 0x00FFFF, 0xFFFF00, 0x000000,
    0x808080, 0x000080, 0x800000, 0x800080, 0x008000, 0x008080, 0x808000, 0xCCCCCC,
};

// Reads a LONG from the raw bytes of a presentation parameter. A value shorter than a LONG counts
// as not set, so a caller falls through to its next source. The bytes are copied out because the
// vector holds them untyped.
std::optional<LONG> PresParamLong(const Window* pwnd, ULONG id) {
    auto it = pwnd->presParams.find(id);
    if (it == pwnd->presParams.end() || it->second.size() < sizeof(LONG)) return std::nullopt;
    LONG l;
    std::memcpy(&l, it->second.data(), sizeof l);
    return l;
}

}  // namespace

std::optional<QColor> ColorFromIndex(LONG lColor, const QColor& background,
                                     const QColor& foreground) {
    switch (lColor) {
    case CLR_WHITE: return QColor(Qt::white);
    case CLR_BLACK: return QColor(Qt::black);
    case CLR_DEFAULT: return foreground;
    case CLR_BACKGROUND: return background;
    default: break;
    }
    // The special indexes have been settled by now, so only 0 to 15 may reach the table; the check
    // must precede the cast to size_t.
    if (lColor < 0 || lColor >= LONG(kColorTable.size())) return std::nullopt;
    return QColor(kColorTable[size_t(lColor)]);
}

std::optional<QColor> PresParamColor(const Window* pwnd, ULONG idRgb, ULONG idIndex) {
    if (!pwnd) return std::nullopt;
    // The RGB form wins when both are set. The mask drops the top byte, which is no part of the
    // colour.
    if (auto rgb = PresParamLong(pwnd, idRgb)) return QColor(QRgb(*rgb & 0xFFFFFF));
    auto index = PresParamLong(pwnd, idIndex);
    if (!index) return std::nullopt;
    // White and black are fixed here because WindowBackground and WindowForeground themselves call
    // this function; asking them for the window's colours would recurse.
    return ColorFromIndex(*index, QColor(Qt::white), QColor(Qt::black));
}

QColor WindowBackground(HWND hwnd) {
    // An unknown handle passes through as a null record, which yields no parameter, and ends at
    // the white fallback below.
    if (auto pp = PresParamColor(FindWindow(hwnd), PP_BACKGROUNDCOLOR, PP_BACKGROUNDCOLORINDEX))
        return *pp;
    QWidget* w = WidgetOf(hwnd);
    return w ? w->palette().color(w->backgroundRole()) : QColor(Qt::white);
}

QColor WindowForeground(HWND hwnd) {
    if (auto pp = PresParamColor(FindWindow(hwnd), PP_FOREGROUNDCOLOR, PP_FOREGROUNDCOLORINDEX))
        return *pp;
    QWidget* w = WidgetOf(hwnd);
    return w ? w->palette().color(w->foregroundRole()) : QColor(Qt::black);
}

namespace {

// Undoes the sRGB gamma of each channel before weighting it. The weights add up to 1, so white
// gives 1 and black 0.
double Luminance(const QColor& c) {
    auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

}  // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
    double la = Luminance(a), lb = Luminance(b);
    // The lighter colour goes on top, so the order of the arguments doesn't matter. White on black
    // gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace pm
