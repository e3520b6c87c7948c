/*
 * globals.cpp — the program-wide state of the client. Everything here lives
 * on the main thread; start-up and the main window set it.
 */
#include "shell/pelmic.h"

USHORT fTraceEnabled = 0;
ULONG hsemTrace = 0;
HAB habMainThread = NULLHANDLE;
HWND hwndMainFrame = NULLHANDLE;
HWND hwndMainClient = NULLHANDLE;

HPOINTER hptrCustomerRecord = NULLHANDLE;
HPOINTER hptrNetworkStatus = NULLHANDLE;
HPOINTER hptrUserDetails = NULLHANDLE;
HWND hwndCustomerRecordIcon = NULLHANDLE;
HWND hwndNetworkStatusIcon = NULLHANDLE;
HWND hwndUserDetailsIcon = NULLHANDLE;
SHORT sCustRecordDlgCount = 0;
HWND hwndNetworkStatusDlg = NULLHANDLE;
HWND hwndUserDetailsDlg = NULLHANDLE;
_ICON_POSN CustRecordIcons[MAX_CUST_RECORD_DLGS] = {};
