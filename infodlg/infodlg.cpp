/*
 * infodlg.cpp — the user details and network status dialogs. Both show
 * fixed forms; every command closes them, and their destruction clears the
 * handle that the main window keeps, so that the icon can open them again.
 */
#include "infodlg/infodlg.h"

/*
 * InfoDlgProc — the procedure both dialogs share; *phwndDlg is the
 * program-wide handle of the dialog.
 */
static MRESULT InfoDlgProc(HWND* phwndDlg, HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // clang-format off
    switch (msg)
    {
    case WM_COMMAND:
        WinDestroyWindow(hwnd);
        return 0;
    case WM_DESTROY:
        *phwndDlg = NULLHANDLE;
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    default:
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
    // clang-format on
}

MRESULT EXPENTRY UserDetailsDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return InfoDlgProc(&hwndUserDetailsDlg, hwnd, msg, mp1, mp2);
}

MRESULT EXPENTRY NetworkStatusDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return InfoDlgProc(&hwndNetworkStatusDlg, hwnd, msg, mp1, mp2);
}
