/*
 * focus.cpp — the focus window and the active window.
 */
#include "pm/core/core.h"

using namespace pm;

BOOL WinSetFocus(HWND hwndDesktop, HWND hwndNewFocus) {
    if (hwndNewFocus == NULLHANDLE || hwndNewFocus == HWND_DESKTOP) {
        if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
        return TRUE;
    }
    QWidget* w = WidgetOf(hwndNewFocus);
    if (!w) return FALSE;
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
    w->window()->activateWindow();
    BringToTop(TopLevelOf(hwnd));
    return TRUE;
}
