/* menuload.cpp — WinLoadMenu: an action bar and its submenus from the
 * program's menu template. */
#include "pm/controls/menu.h"

using namespace pm;

namespace {

// Scans the program's templates in order. Null entries are skipped, and the first template with
// the id wins.
const PMMENUTEMPLATE* FindMenuTemplate(ULONG id) {
    const PMRESOURCES* pres = ProgramResources();
    if (!pres || !pres->apMenu) return nullptr;
    for (ULONG i = 0; i < pres->cMenu; ++i)
        if (pres->apMenu[i] && pres->apMenu[i]->id == id) return pres->apMenu[i];
    return nullptr;
}

/* Fills a menu window from template items, making a window for each
 * submenu. */
void FillMenu(HWND hwndMenu, const PMMENUITEMT* pItems, ULONG cItems) {
    for (ULONG i = 0; i < cItems; ++i) {
        const PMMENUITEMT& t = pItems[i];
        // MIT_END appends each item, so the menu keeps the template's order.
        MENUITEM mi{SHORT(MIT_END), t.afStyle, t.afAttribute, t.id, NULLHANDLE, 0};
        if (t.afStyle & MIS_SUBMENU) {
            mi.hwndSubMenu = WinCreateWindow(hwndMenu, WC_MENU, "", 0, 0, 0, 0, 0, hwndMenu,
                                             HWND_BOTTOM, t.id, nullptr, nullptr);
            // The submenu is filled, to any depth, before the item that opens it is inserted
            // below.
            FillMenu(mi.hwndSubMenu, t.pSub, t.cSub);
        }
        // mi lives on this stack frame, so the message is sent, not posted. An item without text
        // passes an empty string.
        WinSendMsg(hwndMenu, MM_INSERTITEM, MPFROMP(&mi), MPFROMP(t.pszText ? t.pszText : ""));
    }
}

}  // namespace

HWND WinLoadMenu(HWND hwndFrame, HMODULE hmod, ULONG idMenu) {
    const PMMENUTEMPLATE* pt = FindMenuTemplate(idMenu);
    // These checks come before the old menu is destroyed, so an unknown id leaves the frame's
    // present menu alone.
    if (!pt || hmod != NULLHANDLE || !FindWindow(hwndFrame)) return NULLHANDLE;
    // The old action bar goes first, because the new one takes the same id, FID_MENU.
    if (HWND hwndOld = WinWindowFromID(hwndFrame, FID_MENU)) WinDestroyWindow(hwndOld);
    HWND hwndMenu = WinCreateWindow(hwndFrame, WC_MENU, "", WS_VISIBLE | MS_ACTIONBAR, 0, 0, 0, 0,
                                    hwndFrame, HWND_TOP, FID_MENU, nullptr, nullptr);
    if (hwndMenu) FillMenu(hwndMenu, pt->pItems, pt->cItems);
    return hwndMenu;
}
