/* text.cpp — text in a presentation space: WinDrawText and font metrics. */
#include "pm/controls/text.h"
#include "pm/core/window.h"
#include "pm/draw/colors.h"
#include "pm/draw/ps.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pm {

namespace {

// Draws text into a presentation space and reports font metrics. WinDrawText resolves colours,
// rectangle, text and flags at once, then hands DrawThrough a self-contained step, which may run
// now or in a later paint. Metrics come from the font stored in the space, so they match what it
// draws with. Where alignment flags conflict, centring wins over right or bottom, and left and top
// are the defaults.
Qt::Alignment AlignmentFromDt(ULONG fl) {
    Qt::Alignment a = Qt::AlignLeft;
    if (fl & DT_CENTER)
        a = Qt::AlignHCenter;
    else if (fl & DT_RIGHT)
        a = Qt::AlignRight;
    if (fl & DT_VCENTER)
        a |= Qt::AlignVCenter;
    else if (fl & DT_BOTTOM)
        a |= Qt::AlignBottom;
    else
        a |= Qt::AlignTop;
    return a;
}

// Cuts the name to fit and always terminates it: a 40-character name in a 32-byte field keeps 31.
template <size_t N> void CopyName(CHAR (&dst)[N], const QString& s) {
    QByteArray b = s.toLatin1();
    size_t n = std::min(size_t(b.size()), N - 1);
    std::memcpy(dst, b.constData(), n);
    dst[n] = 0;
}

}  // namespace

int TextFlagsFromDt(ULONG fl) {
    // Qt's drawText takes alignment and wrapping in one int, so both are merged here.
    int flags = int(AlignmentFromDt(fl));
    if (fl & DT_WORDBREAK) flags |= Qt::TextWordWrap;
    return flags;
}

FONTMETRICS FontMetricsOf(const QFont& font) {
    FONTMETRICS fm{};
    QFontInfo info(font);
    QFontMetrics qfm(font);
    CopyName(fm.szFamilyname, info.family());
    // A plain style adds nothing to the face name; another one is appended, so family "Sans" with
    // style "Bold" becomes "Sans Bold".
    CopyName(fm.szFacename, info.styleName().isEmpty() || info.styleName() == "Book"
                                ? info.family()
                                : info.family() + " " + info.styleName());
    fm.lEmHeight = info.pixelSize();
    fm.lXHeight = qfm.xHeight();
    fm.lMaxAscender = qfm.ascent();
    fm.lMaxDescender = qfm.descent();
    fm.lMaxBaselineExt = qfm.ascent() + qfm.descent();
    // The part of the line height beyond the em: ascent 15, descent 4 and em 16 give 3. Clamped,
    // as some fonts are lower than their em.
    fm.lInternalLeading = std::max(0, int(fm.lMaxBaselineExt - fm.lEmHeight));
    fm.lExternalLeading = std::max(0, qfm.leading());
    fm.lAveCharWidth = qfm.averageCharWidth();
    fm.lMaxCharInc = qfm.maxWidth();
    // A font set in pixels has no point size (Qt returns -1), so the resolved one is used. The
    // field holds tenths: 10.5 points become 105.
    qreal points = font.pointSizeF() > 0 ? font.pointSizeF() : info.pointSizeF();
    fm.sNominalPointSize = SHORT(std::lround(points * 10));
    return fm;
}

}  // namespace pm

using namespace pm;

LONG WinDrawText(HPS hps, LONG cchText, PCCH lpchText, PRECTL prcl, LONG clrFore, LONG clrBack,
                 ULONG flCmd) {
    PresSpace* ps = FindPresSpace(hps);
    if (!ps || !lpchText || !prcl) return 0;
    // A negative count means the text is zero-terminated.
    if (cchText < 0) cchText = LONG(std::strlen(lpchText));
    QColor bg = WindowBackground(ps->hwnd), fg = WindowForeground(ps->hwnd);
    auto fore = ColorFromIndex(clrFore, bg, fg);
    auto back = ColorFromIndex(clrBack, bg, fg);
    // Both colours must resolve, even when DT_ERASERECT is not set and the back colour is not
    // painted.
    if (!fore || !back) return 0;
    QRect rc = DeviceRect(*ps, *prcl);
    // Converted into an own string now, so a queued step does not depend on the caller's buffer.
    QString text = FromPm(lpchText, cchText);
    int flags = TextFlagsFromDt(flCmd);
    bool fErase = flCmd & DT_ERASERECT;
    DrawThrough(*ps, rc, [=, font = ps->font, f = *fore, b = *back](QPainter& p) {
        // Clipping comes first, so neither the fill nor long text can leave the rectangle.
        p.setClipRect(rc, Qt::IntersectClip);
        if (fErase) p.fillRect(rc, b);
        p.setFont(font);
        p.setPen(f);
        p.drawText(rc, flags, text);
    });
    // The count of characters passed in, not of those that fitted.
    return cchText;
}

BOOL GpiQueryFontMetrics(HPS hps, LONG lMetricsLength, PFONTMETRICS pfmMetrics) {
    PresSpace* ps = FindPresSpace(hps);
    if (!ps || !pfmMetrics || lMetricsLength <= 0) return FALSE;
    FONTMETRICS fm = FontMetricsOf(ps->font);
    // Copies no more than the caller's length: 64 bytes would hold just the two names.
    std::memcpy(pfmMetrics, &fm, std::min(size_t(lMetricsLength), sizeof fm));
    return TRUE;
}
