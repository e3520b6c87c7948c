/* inspect.cpp — accessibility, widget places and title widths for tests. */
#include "pm/testing/inspect.h"

#include "pm/core/core.h"
#include "pm/draw/colors.h"

#include <QAccessible>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QApplication>
#include <QGuiApplication>
#include <QMetaEnum>
#include <QScreen>

#include <algorithm>
#include <map>

namespace pmtest {
namespace {

// A null interface returns the untouched default record, so fFound is set only when there was
// something to describe.
Accessible Describe(QAccessibleInterface* iface) {
    Accessible a;
    if (!iface) return a;
    a.fFound = true;
    a.role = QMetaEnum::fromType<QAccessible::Role>().valueToKey(iface->role());
    a.name = iface->text(QAccessible::Name).toStdString();
    a.description = iface->text(QAccessible::Description).toStdString();
    QAccessible::State s = iface->state();
    a.fDisabled = s.disabled;
    a.fReadOnly = s.readOnly;
    a.fPassword = s.passwordEdit;
    a.fChecked = s.checked;
    return a;
}

}  // namespace

Accessible AccessibleOf(HWND hwnd) {
    // With a screen reader on, controls settle each change at once; the
    // tests ask without one.
    pm::SettleBeforePaint();
    QWidget* w = pm::WidgetOf(hwnd);
    return w ? Describe(QAccessible::queryAccessibleInterface(w)) : Accessible{};
}

// Entries stand in the order of the interface's child indexes. A child without an interface still
// gets an entry, with fFound not set, so later positions do not shift. No host or no interface
// gives an empty list.
std::vector<Accessible> AccessibleChildren(HWND hwnd) {
    pm::SettleBeforePaint();
    std::vector<Accessible> kids;
    QWidget* host = pm::ChildHost(hwnd);
    QAccessibleInterface* iface = host ? QAccessible::queryAccessibleInterface(host) : nullptr;
    if (!iface) return kids;
    for (int i = 0; i < iface->childCount(); ++i) kids.push_back(Describe(iface->child(i)));
    return kids;
}

BOOL WidgetScreenRect(HWND hwnd, PRECTL prcl) {
    QWidget* w = pm::WidgetOf(hwnd);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!w || !screen || !prcl) return FALSE;
    // Qt counts y down from the top of the screen, RECTL up from the bottom, so both edges are
    // flipped. On a screen 1080 high, a widget 50 high with its top at 100 gets yTop 980
    // (exclusive) and yBottom 930 (inclusive).
    QPoint topLeft = w->mapToGlobal(QPoint(0, 0));
    int cyScreen = screen->geometry().height();
    prcl->xLeft = topLeft.x();
    prcl->xRight = topLeft.x() + w->width();
    prcl->yTop = cyScreen - topLeft.y();
    prcl->yBottom = prcl->yTop - w->height();
    return TRUE;
}

LONG TitleTextWidth(const std::string& text) {
    QFontMetrics fm(QFontDatabase::systemFont(QFontDatabase::TitleFont));
    // Latin-1 makes one character of each byte, and c_str() ends the text at its first null byte.
    return fm.horizontalAdvance(QString::fromLatin1(text.c_str()));
}

// Returns -1 for a handle without a widget, which keeps it apart from 0 for empty text.
LONG TextWidth(HWND hwnd) {
    QWidget* w = pm::WidgetOf(hwnd);
    if (!w) return -1;
    char szText[256] = "";
    WinQueryWindowText(hwnd, sizeof szText, szText);
    // The mnemonic marks go before measuring, as they are not drawn as characters: "~Open" is
    // measured as "Open".
    QString text = QString::fromLatin1(szText).remove(QLatin1Char('~'));
    return QFontMetrics(w->font()).horizontalAdvance(text);
}

void UseApplicationFont(const std::string& family, int points) {
    QFont font(QString::fromStdString(family));
    font.setPointSize(points);
    // This holds for the whole process and nothing here puts the old font back, so it carries over
    // to whatever runs next.
    QApplication::setFont(font);
}

void UseDarkPalette() {
    QPalette pal;
    const QColor window(0x2B, 0x2B, 0x2B), text(0xEE, 0xEE, 0xEE);
    // Without a colour group, setColor sets the active, inactive and disabled groups alike, so
    // disabled text gets the same colour as enabled text.
    for (auto role : {QPalette::Window, QPalette::Button, QPalette::Base})
        pal.setColor(role, window);
    for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        pal.setColor(role, text);
    QApplication::setPalette(pal);
}

double DrawnTextContrast(HWND hwnd) {
    QWidget* w = pm::WidgetOf(hwnd);
    if (!w) return 0;
    pm::SettleBeforePaint();
    QImage img = w->grab().toImage();
    std::map<QRgb, int> counts;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) counts[img.pixel(x, y)]++;
    // The commonest colour of the whole image is taken as the background, so the text must cover
    // less than what lies behind it.
    QRgb bg = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                  return a.second < b.second;
              })->first;
    // 1 is the lowest possible contrast ratio, returned when the searched part is all background.
    // Only the middle is searched, to keep borders out: in a 120 x 30 image, columns 20 to 99 and
    // rows 10 to 19.
    double best = 1;
    for (int y = img.height() / 3; y < 2 * img.height() / 3; ++y)
        for (int x = img.width() / 6; x < 5 * img.width() / 6; ++x)
            best = std::max(best, pm::ContrastRatio(QColor(img.pixel(x, y)), QColor(bg)));
    return best;
}

double IconArtDrawn(HWND hwnd, int pixels) {
    QWidget* w = pm::WidgetOf(hwnd);
    HPOINTER hptr = HPOINTER(LONGFROMMR(WinSendMsg(hwnd, SM_QUERYHANDLE, MPVOID, MPVOID)));
    if (!w || !hptr) return 0;
    QImage drawn = w->grab().toImage();
    QImage art = pm::PointerPixmap(hptr, pixels).toImage();
    // The art is expected centred: 32 pixels in a widget 100 wide start at column 34.
    QPoint at((drawn.width() - art.width()) / 2, (drawn.height() - art.height()) / 2);
    int opaque = 0, same = 0;
    for (int y = 0; y < art.height(); ++y)
        for (int x = 0; x < art.width(); ++x) {
            QRgb rgb = art.pixel(x, y);
            // Pixels that are not fully opaque blend with what is behind them, so their drawn
            // colour cannot be compared.
            if (qAlpha(rgb) < 255) continue;
            ++opaque;
            // Art that falls outside the widget stays counted in opaque but never matches, so a
            // clipped icon lowers the result.
            if (drawn.valid(at + QPoint(x, y)) && drawn.pixel(at + QPoint(x, y)) == rgb) ++same;
        }
    return opaque ? double(same) / opaque : 0;
}

}  // namespace pmtest
