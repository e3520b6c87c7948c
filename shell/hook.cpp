/*
 * hook.cpp — the input hook of the main thread's queue. It catches
 * double-clicks of mouse button 1 on the main window's three icons before
 * they are dispatched, and opens the dialog that belongs to each icon.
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
 * HookMsgProc — TRUE consumes the message. A double-click on the customer
 * record icon that the limit refuses is let through.
 */
BOOL EXPENTRY HookMsgProc(HAB hab, PQMSG pqmsg, ULONG fs)
{
    BOOL fDoNotPassMsgOn = FALSE;

    if (pqmsg->msg != WM_BUTTON1DBLCLK || pqmsg->hwnd == NULLHANDLE) return FALSE;

    if (pqmsg->hwnd == hwndCustomerRecordIcon)
        fDoNotPassMsgOn = OpenCustRecordDlg();
    else if (pqmsg->hwnd == hwndNetworkStatusIcon)
    {
        OpenInfoDlg(&hwndNetworkStatusDlg, NetworkStatusDlgProc, DLG_NETWORKSTATUS);
        fDoNotPassMsgOn = TRUE;
    }
    else if (pqmsg->hwnd == hwndUserDetailsIcon)
    {
        OpenInfoDlg(&hwndUserDetailsDlg, UserDetailsDlgProc, DLG_USERDETAILS);
        fDoNotPassMsgOn = TRUE;
    }
    return fDoNotPassMsgOn;
}
