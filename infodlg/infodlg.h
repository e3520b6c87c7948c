/*
 * infodlg.h — the user details and network status dialogs.
 */
#ifndef INFODLG_INFODLG_H
#define INFODLG_INFODLG_H

#include "shell/pelmic.h"

MRESULT EXPENTRY UserDetailsDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT EXPENTRY NetworkStatusDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

#endif /* INFODLG_INFODLG_H */
