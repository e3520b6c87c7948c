/*
 * iconpaint.h — the main window's way of redrawing an icon child from inside
 * its own WM_PAINT: the icon is erased through a space of its own, within its
 * window rectangle, and then invalidated (children not included) so that the
 * icon control draws its icon again. Both "repaints without end" faults of the
 * window layer came from this pattern, so the tests of painting use it as is.
 */
#ifndef TESTS_SUPPORT_ICONPAINT_H
#define TESTS_SUPPORT_ICONPAINT_H

#include "pm/pm.h"

namespace testpaint {

inline void EraseAndInvalidateIcon(HWND hwndIcon) {
    RECTL rclIcon;
    HPS hpsIcon = WinGetPS(hwndIcon);
    WinQueryWindowRect(hwndIcon, &rclIcon);
    GpiSetGraphicsField(hpsIcon, &rclIcon);
    GpiErase(hpsIcon);
    WinReleasePS(hpsIcon);
    WinInvalidateRect(hwndIcon, nullptr, FALSE);
}

}  // namespace testpaint

#endif
