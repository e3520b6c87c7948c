/*
 * geometry.cpp — position and size.
 *
 * The record holds the classic geometry: pixels, y up from the parent's
 * lower-left corner, a frame's size counting its title bar and border. Qt's
 * y runs down, so every change of a window's height moves its children's
 * widgets (their distance from the bottom stays).
 */
#include "pm/core/core.h"

#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace pm {
namespace {

// Converts between the records' coordinates, with y running up, and Qt's, with y running down, and
// carries size changes both ways. Changes made by the program go through SetGeometry, which writes
// the record and then the widget; changes made by the window manager enter through
// NativeGeometryChanged, which writes the record from the widget. Both end in laying out the
// children and, where wanted, a WM_SIZE. Without a primary screen, 800 by 600 is assumed.
QRect ScreenRect() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect(0, 0, 800, 600);
}

void SizeChanged(Window* pwnd, LONG cxOld, LONG cyOld, bool fSendSize) {
    // Copied first because the layout can send messages whose handlers destroy this window; the
    // record is read again only if the handle still finds it.
    HWND hwnd = pwnd->hwnd;
    LayOutChildren(pwnd);
    if (fSendSize && FindWindow(hwnd))
        CallProc(hwnd, WM_SIZE, MPFROM2SHORT(cxOld, cyOld), MPFROM2SHORT(pwnd->cx, pwnd->cy));
}

}  // namespace

void LayOutChildren(Window* pwnd) {
    for (HWND child : pwnd->children)
        if (Window* c = FindWindow(child)) ApplyGeometry(c);
    // Comes after the children's widgets are placed, since it may move the action bar and client
    // to new positions.
    if (pwnd->frame) UpdateFrameLayout(pwnd->hwnd);
}

LONG ScreenWidth() { return ScreenRect().width(); }
LONG ScreenHeight() { return ScreenRect().height(); }

// What the window manager draws around our top-level windows (title bar,
// border), as it told a window that is up; none before it told any.
QMargins DecorationMargins() {
    for (HWND hwnd : TopLevelOrder()) {
        Window* pwnd = FindWindow(hwnd);
        QWidget* w = pwnd ? pwnd->widget : nullptr;
        QWindow* handle = w && w->isVisible() ? w->windowHandle() : nullptr;
        if (handle && !handle->frameMargins().isNull()) return handle->frameMargins();
    }
    return QMargins();
}

// The left and bottom checks come last and win, so a window larger than the screen keeps its
// lower-left corner visible. On a 1000-pixel width with a right margin of 5, a 300-wide window at
// x 800 moves to 695.
void KeepOnScreen(LONG& x, LONG& y, LONG cx, LONG cy) {
    LONG w = ScreenWidth(), h = ScreenHeight();
    QMargins m = DecorationMargins();
    if (x + cx + m.right() > w) x = w - cx - m.right();
    if (y + cy + m.top() > h) y = h - cy - m.top();
    if (x - m.left() < 0) x = m.left();
    if (y - m.bottom() < 0) y = m.bottom();
}

// Gives the offset of the host widget's lower-left corner and the host's height. A child frame 200
// high with border 4 and title 20 yields offsets of 4 and a height of 172.
Flip FlipOf(const Window* pwnd) {
    if (!pwnd || pwnd->hwnd == HWND_DESKTOP) return {0, 0, ScreenHeight()};
    if (pwnd->frame) {
        LONG b = FrameBorder(pwnd);
        return {b, b, pwnd->cy - FrameTitle(pwnd) - 2 * b};
    }
    return {0, 0, pwnd->cy};
}

// A top-level window's native content stands with its lower-left corner at
// the window's position; the window manager's title bar lies above it.
QRect QtRectOf(const Window* pwnd) {
    if (pwnd->hwndParent == HWND_DESKTOP) {
        QRect screen = ScreenRect();
        QSize size(pwnd->cx, pwnd->cy);
        if (pwnd->frame) {
            LONG b = FrameBorder(pwnd);
            // Kept to at least one pixel, so a frame smaller than its borders still gives a valid
            // native size.
            size = QSize(std::max<LONG>(pwnd->cx - 2 * b, 1),
                         std::max<LONG>(pwnd->cy - FrameTitle(pwnd) - 2 * b, 1));
        }
        QPoint topLeft(screen.x() + pwnd->x,
                       screen.y() + screen.height() - pwnd->y - size.height());
        return QRect(topLeft, size);
    }
    Flip f = FlipOf(FindWindow(pwnd->hwndParent));
    // In a host 172 high with offset 4, a child at y 10 and 30 high gets Qt's y 172 - 6 - 30 =
    // 136.
    return QRect(pwnd->x - f.offX, f.height - (pwnd->y - f.offY) - pwnd->cy, pwnd->cx, pwnd->cy);
}

QRect QtRectFromRectl(HWND hwnd, const RECTL& rcl) {
    Flip f = FlipOf(FindWindow(hwnd));
    return QRect(rcl.xLeft - f.offX, f.height - (rcl.yTop - f.offY), rcl.xRight - rcl.xLeft,
                 rcl.yTop - rcl.yBottom);
}

// The inverse of QtRectFromRectl; both must use the same Flip.
RECTL RectlFromQtRect(HWND hwnd, const QRect& rc) {
    Flip f = FlipOf(FindWindow(hwnd));
    RECTL rcl;
    rcl.xLeft = rc.x() + f.offX;
    rcl.xRight = rcl.xLeft + rc.width();
    rcl.yTop = f.height - rc.y() + f.offY;
    rcl.yBottom = rcl.yTop - rc.height();
    return rcl;
}

POINTL WindowPointFromGlobal(HWND hwnd, const QPoint& global) {
    QWidget* host = ChildHost(hwnd);
    Window* pwnd = FindWindow(hwnd);
    if (!host || !pwnd) return {0, 0};
    QPoint local = host->mapFromGlobal(global);
    Flip f = FlipOf(pwnd);
    if (pwnd->frame && !host->isVisible()) return {local.x(), pwnd->cy - 1 - local.y()};
    // A point names a pixel, not an edge, hence the -1: the top row of a host 172 high is 171
    // above its bottom row.
    return {local.x() + f.offX, f.height - 1 - local.y() + f.offY};
}

void ApplyGeometry(Window* pwnd) {
    QWidget* w = pwnd->widget;
    if (!w) return;
    QRect r = QtRectOf(pwnd);
    if (w->isWindow()) {
        bool fixed = pwnd->frame && !(pwnd->frame->flCreate & FCF_SIZEBORDER);
        // A frame without a sizing border must not be resized by the user, so its minimum and
        // maximum size move along with each new size.
        if (fixed) w->setFixedSize(r.size());
        w->setGeometry(r);  // the content's place, not the decorated frame's
    } else {
        w->setGeometry(r);
    }
    if (pwnd->frame) SyncFrameWidget(pwnd);
}

// The record is complete before the widget changes or a message goes out, so handlers see the new
// values. A mere move sends no WM_SIZE. Desktop windows are first pushed back onto the screen.
void SetGeometry(Window* pwnd, LONG x, LONG y, LONG cx, LONG cy, bool fSendSize) {
    if (pwnd->hwndParent == HWND_DESKTOP) KeepOnScreen(x, y, cx, cy);
    LONG cxOld = pwnd->cx, cyOld = pwnd->cy;
    pwnd->x = x, pwnd->y = y, pwnd->cx = cx, pwnd->cy = cy;
    ApplyGeometry(pwnd);
    if (cx != cxOld || cy != cyOld) SizeChanged(pwnd, cxOld, cyOld, fSendSize);
}

void NativeGeometryChanged(HWND hwnd) {
    Window* pwnd = FindWindow(hwnd);
    if (!pwnd || !pwnd->widget || pwnd->hwndParent != HWND_DESKTOP) return;
    // While minimised or being switched by the layer, the native size is not the frame's, and
    // taking it over would lose the recorded one.
    if (pwnd->frame && (pwnd->frame->fMinimized || pwnd->frame->fSyncingNative)) return;
    QWidget* w = pwnd->widget;
    if (w->isMinimized()) return;
    LONG cxOld = pwnd->cx, cyOld = pwnd->cy;
    LONG extraX = 0, extraY = 0;
    if (pwnd->frame) {
        // Adds back what QtRectOf took off, so the size survives the round trip unchanged.
        extraX = 2 * FrameBorder(pwnd);
        extraY = extraX + FrameTitle(pwnd);
    }
    pwnd->cx = w->width() + extraX;
    pwnd->cy = w->height() + extraY;
    QRect screen = ScreenRect();
    pwnd->x = w->geometry().x() - screen.x();
    // On a screen 1000 high, a widget at y 100 and 300 high ends 600 above the bottom.
    pwnd->y = screen.y() + screen.height() - w->geometry().y() - w->height();
    if (pwnd->cx != cxOld || pwnd->cy != cyOld) SizeChanged(pwnd, cxOld, cyOld, true);
}

}  // namespace pm

using namespace pm;

BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl) {
    Window* pwnd = FindWindow(hwnd);
    if (!pwnd || hwnd == HWND_DESKTOP) return FALSE;
    if ((fl & SWP_MINIMIZE) && pwnd->frame) MinimizeFrame(hwnd);
    if ((fl & SWP_RESTORE) && pwnd->frame) RestoreFrame(hwnd);
    // Minimising and restoring send messages, so the window may be gone; the same holds after
    // SetGeometry.
    if (!(pwnd = FindWindow(hwnd))) return FALSE;
    if ((fl & SWP_MAXIMIZE) && pwnd->widget && pwnd->widget->isWindow())
        pwnd->widget->showMaximized();
    if (fl & (SWP_MOVE | SWP_SIZE)) {
        LONG nx = fl & SWP_MOVE ? x : pwnd->x, ny = fl & SWP_MOVE ? y : pwnd->y;
        LONG ncx = pwnd->cx, ncy = pwnd->cy;
        if (fl & SWP_SIZE) {
            if (pwnd->frame && pwnd->frame->fMinimized) {
                // A minimised frame keeps its icon size for now; the new size takes effect when it
                // is restored.
                pwnd->frame->cxRestore = cx, pwnd->frame->cyRestore = cy;
            } else {
                ncx = cx, ncy = cy;
            }
        }
        SetGeometry(pwnd, nx, ny, ncx, ncy, true);
    }
    if (!(pwnd = FindWindow(hwnd))) return FALSE;
    if ((fl & SWP_ZORDER) && pwnd->widget) {
        if (hwndInsertBehind == HWND_BOTTOM) {
            pwnd->widget->lower();
        } else {
            pwnd->widget->raise();
            if (pwnd->hwndParent == HWND_DESKTOP) BringToTop(hwnd);
        }
    }
    if (fl & SWP_SHOW) WinShowWindow(hwnd, TRUE);
    if (fl & SWP_HIDE) WinShowWindow(hwnd, FALSE);
    if ((fl & SWP_ACTIVATE) && (pwnd = FindWindow(hwnd)) && pwnd->widget) {
        pwnd->widget->window()->activateWindow();
        BringToTop(TopLevelOf(hwnd));
    }
    return TRUE;
}

BOOL WinQueryWindowPos(HWND hwnd, PSWP pswp) {
    Window* pwnd = FindWindow(hwnd);
    if (!pwnd || !pswp) return FALSE;
    *pswp = SWP{};
    // Visibility comes from the style bit in the record, not from the widget.
    pswp->fl = (pwnd->style & WS_VISIBLE) ? SWP_SHOW : SWP_HIDE;
    if (pwnd->frame && pwnd->frame->fMinimized) pswp->fl |= SWP_MINIMIZE;
    pswp->cx = pwnd->cx;
    pswp->cy = pwnd->cy;
    pswp->x = pwnd->x;
    pswp->y = pwnd->y;
    pswp->hwnd = hwnd;
    return TRUE;
}

BOOL WinQueryWindowRect(HWND hwnd, PRECTL prcl) {
    Window* pwnd = FindWindow(hwnd);
    if (!pwnd || !prcl) return FALSE;
    *prcl = RECTL{0, 0, pwnd->cx, pwnd->cy};
    return TRUE;
}
