/*
 * hook.cpp — the input hook of the main thread's queue. It catches
 * double-clicks of mouse button 1 on the main window's three icons, and
 * Enter and the arrow keys on a focused icon, before they are dispatched,
 * and opens the dialog that belongs to each icon or moves the focus.
 */
#include "infodlg/infodlg.h"
#include "shell/pelmic.h"

/*
 * OpenInfoDlg — opens the information dialog idDlg unless it is open
 * already (*phwndDlg not null); an open one is left as it is.
 */
static void OpenInfoDlg(HWND* phwndDlg, PFNWP pfnDlgProc, ULONG idDlg)
{
    if (*phwndDlg == NULLHANDLE)
        *phwndDlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, pfnDlgProc, NULLHANDLE, idDlg, nullptr);
}

/*
 * OpenIconDlg — opens what the icon hwndIcon stands for; TRUE when the
 * message that asked for it is consumed. A customer record dialog that the
 * limit refuses lets it through.
 */
static BOOL OpenIconDlg(HWND hwndIcon)
{
    if (hwndIcon == hwndCustomerRecordIcon) return OpenCustRecordDlg();
    if (hwndIcon == hwndNetworkStatusIcon)
    {
        OpenInfoDlg(&hwndNetworkStatusDlg, NetworkStatusDlgProc, DLG_NETWORKSTATUS);
        return TRUE;
    }
    if (hwndIcon == hwndUserDetailsIcon)
    {
        OpenInfoDlg(&hwndUserDetailsDlg, UserDetailsDlgProc, DLG_USERDETAILS);
        return TRUE;
    }
    return FALSE;
}

static BOOL IsIcon(HWND hwnd)
{
    return hwnd != NULLHANDLE && (hwnd == hwndCustomerRecordIcon ||
                                  hwnd == hwndNetworkStatusIcon || hwnd == hwndUserDetailsIcon);
}

/*
 * IconKey — a key pressed on a focused icon: Enter opens what a
 * double-click opens; the arrow keys move the focus along the row (right
 * and down to the next icon, left and up to the one before, round the
 * ends). Every other key goes on (Tab moves the focus as in any window).
 */
static BOOL IconKey(PQMSG pqmsg)
{
    HWND ahwndRow[] = {hwndCustomerRecordIcon, hwndNetworkStatusIcon, hwndUserDetailsIcon};
    USHORT fsFlags = SHORT1FROMMP(pqmsg->mp1);
    USHORT usVk = SHORT2FROMMP(pqmsg->mp2);
    int iAt = 0;
    int iStep = 0;

    if ((fsFlags & KC_KEYUP) || !(fsFlags & KC_VIRTUALKEY)) return FALSE;
    if (fsFlags & (KC_ALT | KC_CTRL | KC_SHIFT)) return FALSE;
    if (usVk == VK_NEWLINE || usVk == VK_ENTER) return OpenIconDlg(pqmsg->hwnd);
    if (usVk == VK_RIGHT || usVk == VK_DOWN) iStep = 1;
    if (usVk == VK_LEFT || usVk == VK_UP) iStep = 2; /* one back, round the row of three */
    if (iStep == 0) return FALSE;
    while (iAt < 2 && ahwndRow[iAt] != pqmsg->hwnd) iAt++;
    WinSetFocus(HWND_DESKTOP, ahwndRow[(iAt + iStep) % 3]);
    return TRUE;
}

/*
 * HookMsgProc — TRUE consumes the message: a double-click of mouse button 1
 * on an icon, or a key on a focused icon, that opened its dialog or moved
 * the focus.
 */
BOOL EXPENTRY HookMsgProc(HAB hab, PQMSG pqmsg, ULONG fs)
{
    if (!IsIcon(pqmsg->hwnd)) return FALSE;
    switch (pqmsg->msg)
    {
    case WM_BUTTON1DBLCLK: return OpenIconDlg(pqmsg->hwnd);
    case WM_CHAR:          return IconKey(pqmsg);
    default:               return FALSE;
    }
}
