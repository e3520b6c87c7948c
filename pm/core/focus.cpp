/*
 * focus.cpp — the focus window and the active window.
 *
 * Each frame remembers the window inside it that had the focus last, and
 * gets it back when it is activated again: Qt drops a window's focus widget
 * when the window is disabled (the owner of a modal dialog or message box)
 * or hidden (a dialog minimised and parked), and would then give the focus
 * to the first tab stop.
 *
 * The layer also keeps the window that the program (or the user) put the
 * focus in last. A top-level window shown while another one holds it does
 * not take the activation away: showing a window is not activating it.
 */
#include "pm/core/core.h"

namespace pm {
namespace {

HWND g_hwndFocusIntent = NULLHANDLE;

/* Every frame that holds hwnd remembers it as its focus window. */
void RememberFocus(HWND hwnd) {
    FindAncestor(hwnd, [hwnd](const Window& w) {
        if (w.frame && w.hwnd != hwnd) w.frame->hwndFocus = hwnd;
        return false;  // on up to the top-level frame
    });
}

void FocusChanged(QWidget* now) {
    HWND hwnd = now ? WindowFromWidget(now) : NULLHANDLE;
    if (!hwnd) return;
    RememberFocus(hwnd);
    g_hwndFocusIntent = hwnd;
}

}  // namespace

void TrackFocus() {
    QObject::connect(qApp, &QApplication::focusChanged, qApp,
                     [](QWidget*, QWidget* now) { FocusChanged(now); });
}

void ExpectActivation(HWND hwnd) {
    if (TopLevelOf(g_hwndFocusIntent) != TopLevelOf(hwnd)) g_hwndFocusIntent = hwnd;
}

HWND KeepsActivation(HWND hwndShown) {
    HWND top = TopLevelOf(g_hwndFocusIntent);
    if (!top || top == hwndShown) return NULLHANDLE;
    QWidget* w = WidgetOf(top);
    return w && w->isVisible() && w->isEnabled() ? top : NULLHANDLE;
}

void GiveBackFocus(HWND hwndFrame) {
    Window* pwnd = FindWindow(hwndFrame);
    if (!pwnd || !pwnd->frame) return;
    HWND hwndFocus = pwnd->frame->hwndFocus;
    QWidget* w = WidgetOf(hwndFocus);
    if (!w || !IsDescendant(hwndFocus, hwndFrame) || !w->isVisible() || !w->isEnabled()) return;
    if (QApplication::focusWidget() != w) w->setFocus(Qt::ActiveWindowFocusReason);
}

}  // namespace pm

using namespace pm;

BOOL WinSetFocus(HWND hwndDesktop, HWND hwndNewFocus) {
    if (hwndNewFocus == NULLHANDLE || hwndNewFocus == HWND_DESKTOP) {
        if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
        return TRUE;
    }
    QWidget* w = WidgetOf(hwndNewFocus);
    if (!w) return FALSE;
    // Remembered now: a window that is hidden, disabled or not yet active
    // gets exactly this focus when it is activated.
    RememberFocus(hwndNewFocus);
    g_hwndFocusIntent = hwndNewFocus;
    w->setFocus(Qt::OtherFocusReason);
    if (w->window()->isVisible()) w->window()->activateWindow();
    return TRUE;
}

HWND WinQueryFocus(HWND hwndDesktop) {
    QWidget* focus = QApplication::focusWidget();
    return focus ? WindowFromWidget(focus) : NULLHANDLE;
}

HWND WinQueryActiveWindow(HWND hwndDesktop) {
    QWidget* active = QApplication::activeWindow();
    return active ? WindowFromWidget(active) : NULLHANDLE;
}

BOOL WinSetActiveWindow(HWND hwndDesktop, HWND hwnd) {
    QWidget* w = WidgetOf(hwnd);
    if (!w) return FALSE;
    ExpectActivation(hwnd);
    w->window()->activateWindow();
    BringToTop(TopLevelOf(hwnd));
    return TRUE;
}
