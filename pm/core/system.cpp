/*
 * system.cpp — system values and the desktop's task list.
 */
#include "pm/core/core.h"

#include <cstdlib>

namespace pm {
namespace {

// Answers queries for screen and icon sizes, and keeps switch entries as numbered handles to
// windows, whose widgets take the entry's title.
std::map<HSWITCH, HWND> g_switchEntries;
HSWITCH g_nextSwitch = 1;

// atoi gives 0 for text without a leading number, so that falls back to 32 just as an unset
// variable does; 16 and 256 are still accepted, 15 and 257 are not.
LONG IconSize() {
    const char* env = std::getenv("PM_ICON_SIZE");
    int size = env ? std::atoi(env) : 0;
    return size >= 16 && size <= 256 ? size : 32;
}

}  // namespace
}  // namespace pm

using namespace pm;

LONG WinQuerySysValue(HWND hwndDesktop, LONG iSysValue) {
    switch (iSysValue) {
    case SV_CXSCREEN: return IsInitialized() ? ScreenWidth() : 0;
    case SV_CYSCREEN: return IsInitialized() ? ScreenHeight() : 0;
    case SV_CXICON:
    case SV_CYICON: return IconSize();
    default: return 0;
    }
}

/* The entry is the top-level window's title in the desktop's task list. */
HSWITCH WinAddSwitchEntry(PSWCNTRL pswctl) {
    if (!pswctl) return NULLHANDLE;
    Window* pwnd = FindWindow(pswctl->hwnd);
    if (!pwnd || !pwnd->widget) return NULLHANDLE;
    // One byte longer than szSwtitle and zeroed, so a title that fills the whole field still ends
    // in a zero.
    char title[sizeof pswctl->szSwtitle + 1] = {};
    for (size_t i = 0; i < sizeof pswctl->szSwtitle && pswctl->szSwtitle[i]; ++i)
        title[i] = pswctl->szSwtitle[i];
    if (title[0]) pwnd->widget->window()->setWindowTitle(QString::fromLatin1(title));
    if (pswctl->uchVisibility & SWL_INVISIBLE)
        pwnd->widget->window()->setWindowFlag(Qt::Tool, true);
    HSWITCH h = g_nextSwitch++;
    g_switchEntries[h] = pswctl->hwnd;
    return h;
}

BOOL WinRemoveSwitchEntry(HSWITCH hsw) { return g_switchEntries.erase(hsw) ? TRUE : FALSE; }
