/*
 * enabling.cpp — the enabled state of windows.
 */
#include "pm/core/core.h"

using namespace pm;

// Keeps a window's enabled state in WS_DISABLED, mirrors it to the widget, and sends WM_ENABLE
// only on a real change.
BOOL WinEnableWindow(HWND hwnd, BOOL fEnable) {
    Window* pwnd = FindWindow(hwnd);
    if (!pwnd || hwnd == HWND_DESKTOP) return FALSE;
    bool was = !(pwnd->style & WS_DISABLED);
    if (fEnable)
        pwnd->style &= ~WS_DISABLED;
    else
        pwnd->style |= WS_DISABLED;
    if (pwnd->widget) pwnd->widget->setEnabled(fEnable);
    if (was != bool(fEnable)) CallProc(hwnd, WM_ENABLE, MPFROMSHORT(fEnable ? 1 : 0), MPVOID);
    return TRUE;
}

// Reads only the window's own style, not its parent's.
BOOL WinIsWindowEnabled(HWND hwnd) {
    Window* pwnd = FindWindow(hwnd);
    return pwnd && !(pwnd->style & WS_DISABLED) ? TRUE : FALSE;
}
