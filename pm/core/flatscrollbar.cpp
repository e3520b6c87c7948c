/*
 * flatscrollbar.cpp — scroll bars in the classic flat look: a groove, and
 * raised arrow buttons and slider, each in solid colours. Qt's own style
 * fills a scroll bar with gradients, and Qt's raster painter splits a fill
 * that tall over its thread pool: the GUI thread then waits for the pool's
 * threads to wake, so that each repaint of a list's scroll bar cost about
 * 0.7 ms on the GUI thread. Opaque solid rectangles are filled at once on
 * the thread that paints. The parts keep the base style's geometry, so a
 * click lands on the part that is drawn there.
 */
#include "pm/core/core.h"

#include <QPainter>
#include <QStyleOption>

#include <algorithm>

namespace pm {
namespace {

struct Shades {
    QColor face, light, dark, groove, arrow;
};

QColor Opaque(QColor colour) {
    colour.setAlpha(255);
    return colour;
}

Shades ShadesOf(const QPalette& palette, bool fEnabled) {
    QPalette::ColorGroup group = fEnabled ? QPalette::Active : QPalette::Disabled;
    Shades s;
    s.face = Opaque(palette.color(group, QPalette::Button));
    s.light = Opaque(palette.color(group, QPalette::Light));
    s.dark = Opaque(palette.color(group, QPalette::Dark));
    s.groove = s.face.darker(112);
    s.arrow = Opaque(palette.color(group, QPalette::ButtonText));
    return s;
}

/* A raised panel (sunken while pressed): a one-pixel edge, light at the top
 * and left and dark at the bottom and right, around the face. */
void Panel(QPainter& p, const QRect& rc, const Shades& s, bool fSunken) {
    if (rc.width() < 3 || rc.height() < 3) {
        p.fillRect(rc, s.face);
        return;
    }
    p.fillRect(rc, fSunken ? s.light : s.dark);
    p.fillRect(rc.adjusted(0, 0, -1, -1), fSunken ? s.dark : s.light);
    p.fillRect(rc.adjusted(1, 1, -1, -1), s.face);
}

/* A solid triangle pointing in direction, centred in rc, drawn as rows (or
 * columns) of pixels that widen by two from its tip. */
void Arrow(QPainter& p, const QRect& rc, Qt::ArrowType direction, const QColor& colour) {
    if (rc.width() < 5 || rc.height() < 5) return;  // a bar too short for its buttons
    int cHalf = std::min(rc.width(), rc.height()) / 4, off = cHalf / 2;
    QPoint mid = rc.center();
    for (int i = 0; i < cHalf; ++i) {
        int cLen = 2 * i + 1;
        switch (direction) {
        case Qt::UpArrow: p.fillRect(mid.x() - i, mid.y() - off + i, cLen, 1, colour); break;
        case Qt::DownArrow: p.fillRect(mid.x() - i, mid.y() + off - i, cLen, 1, colour); break;
        case Qt::LeftArrow: p.fillRect(mid.x() - off + i, mid.y() - i, 1, cLen, colour); break;
        default: p.fillRect(mid.x() + off - i, mid.y() - i, 1, cLen, colour); break;
        }
    }
}

}  // namespace

void DrawFlatScrollBar(const QStyle& style, const QStyleOptionSlider& option, QPainter& painter,
                       const QWidget* widget) {
    Shades s = ShadesOf(option.palette, option.state & QStyle::State_Enabled);
    bool fHorizontal = option.orientation == Qt::Horizontal;
    auto part = [&](QStyle::SubControl sc) {
        return style.subControlRect(QStyle::CC_ScrollBar, &option, sc, widget);
    };
    auto pressed = [&](QStyle::SubControl sc) {
        return (option.activeSubControls & sc) && (option.state & QStyle::State_Sunken);
    };
    painter.fillRect(option.rect, s.groove);
    QRect rcSub = part(QStyle::SC_ScrollBarSubLine), rcAdd = part(QStyle::SC_ScrollBarAddLine);
    Panel(painter, rcSub, s, pressed(QStyle::SC_ScrollBarSubLine));
    Arrow(painter, rcSub, fHorizontal ? Qt::LeftArrow : Qt::UpArrow, s.arrow);
    Panel(painter, rcAdd, s, pressed(QStyle::SC_ScrollBarAddLine));
    Arrow(painter, rcAdd, fHorizontal ? Qt::RightArrow : Qt::DownArrow, s.arrow);
    // Nothing to scroll: the groove stays empty, as the classic scroll bar has it.
    if (option.maximum > option.minimum) Panel(painter, part(QStyle::SC_ScrollBarSlider), s, false);
}

}  // namespace pm
