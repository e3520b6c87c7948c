/*
 * pelmic.h — program-wide state, user messages, resource, control and
 * command ids, and the shared records of the pelmic client.
 */
#ifndef SHELL_PELMIC_H
#define SHELL_PELMIC_H

#include "pm/pm.h"

#include <ctime>

/* ---------------------------------------------------------- user messages */
#define UM_AUTO_UPDATE        (WM_USER + 1) /* 0x1001 */
#define UM_DIALOG_MINIMIZED   (WM_USER + 2) /* 0x1002 */
#define UM_DIALOG_RESTORED    (WM_USER + 3) /* 0x1003 */
#define UM_NOTIFY_AUTO_UPDATE (WM_USER + 4) /* 0x1004 */
#define UM_NOTIFY_CREATE      (WM_USER + 5) /* 0x1005 */
#define UM_NOTIFY_DELETE      (WM_USER + 6) /* 0x1006 */
#define UM_NOTIFY_READ        (WM_USER + 7) /* 0x1007 */
#define UM_NOTIFY_UPDATE      (WM_USER + 8) /* 0x1008 */
#define UM_OPEN_FIRST_DIALOG  (WM_USER + 9) /* 0x1009 */

/* ------------------------------------------------------------ resources */
#define IDS_MAIN_TITLE       16
#define ID_MAIN_RESOURCES    50 /* names no resource */
#define ICON_CUSTOMER_RECORD 1
#define ICON_CUSTRECORD_DLG  2
#define ICON_NETWORK_STATUS  3
#define ICON_USER_DETAILS    4
#define ACCEL_CUSTRECORD     60
#define DLG_CUSTRECORD       200
#define DLG_AUTOUPDATE       300
#define DLG_USERDETAILS      500
#define DLG_NETWORKSTATUS    600
#define MENU_CUSTRECORD      700
#define DLG_SERVER           3000

/* Main window icon windows */
#define ID_CUSTOMER_RECORD_ICON 100
#define ID_NETWORK_STATUS_ICON  110
#define ID_USER_DETAILS_ICON    120

/* Customer record dialog: entry fields, button, menu items */
#define ID_AUTO_UPDATE_BUTTON 205
#define ID_BALANCE            210
#define ID_DEBIT              215
#define ID_CREDIT             220
#define ID_ACCOUNT_NO         225
#define ID_ADDRESS3           230
#define ID_ADDRESS2           235
#define ID_ADDRESS1           240
#define ID_FIRST_NAME         245
#define ID_SURNAME            250
#define IDM_ACTIONS           705
#define IDM_CREATE            710
#define IDM_READ              715
#define IDM_UPDATE            720
#define IDM_DELETE            725
#define IDM_EXIT              730
#define IDM_SERVER            735

/* Auto-update dialog */
#define ID_AUTO_CANCEL   305
#define ID_AUTO_STOP     310
#define ID_AUTO_START    315
#define ID_AUTO_HEADING1 320
#define ID_AUTO_HEADING2 325
#define ID_AUTO_LISTBOX  330

/* Server selection dialog */
#define ID_SRV_WINCHESTER  3001
#define ID_SRV_LONDON      3002
#define ID_SRV_SOUTHAMPTON 3003
#define ID_SRV_BIRMINGHAM  3004
#define ID_SRV_PORTSMOUTH  3005
#define ID_SRV_MANCHESTER  3006
#define ID_SRV_VSAM        3007
#define ID_SRV_DB2         3008
#define ID_SRV_CANCEL      3009
#define ID_SRV_OK          3010
#define ID_SRV_IMS         3011
#define ID_SRV_ORACLE      3012

/* ------------------------------------------------------------- records */
#define MAX_CUST_RECORD_DLGS 10

typedef struct _ICON_POSN
{
    HWND hwndIcon; /* frame of the dialog parked here, NULLHANDLE when free */
    SHORT sx;      /* slot position in the main client window, pixels */
    SHORT sy;
} _ICON_POSN;

/* ---------------------------------------------------- program-wide state */
extern USHORT fTraceEnabled;
extern ULONG hsemTrace;
extern HAB habMainThread;
extern HWND hwndMainFrame;
extern HWND hwndMainClient;

extern HPOINTER hptrCustomerRecord;
extern HPOINTER hptrNetworkStatus;
extern HPOINTER hptrUserDetails;
extern HWND hwndCustomerRecordIcon;
extern HWND hwndNetworkStatusIcon;
extern HWND hwndUserDetailsIcon;
extern SHORT sCustRecordDlgCount;
extern HWND hwndNetworkStatusDlg;
extern HWND hwndUserDetailsDlg;
extern _ICON_POSN CustRecordIcons[MAX_CUST_RECORD_DLGS];

/* The program's resource tables (resources/). */
extern const PMRESOURCES pmresPelmic;

/* ------------------------------------------------------------- tracing */
/* Appends one trace entry to "pelmic.trc" when tracing is on. */
void WriteTraceEntry(PCSZ pszMessage, PCSZ pszSourceFile, LONG lLine);
#define TRACE(pszMessage) WriteTraceEntry((pszMessage), __FILE_NAME__, __LINE__)
/* The trace file, in the current directory. */
#define TRACE_FILE_NAME   "pelmic.trc"
/* "Wed Jan 05 09:07:03 2022": 24 characters and the terminating zero. */
#define TRACE_DATE_SIZE   25
/* Writes the local date and time of ptm as one trace date line (no line end). */
void FormatTraceDate(const struct tm* ptm, CHAR szDate[TRACE_DATE_SIZE]);

/* ------------------------------------------------------ shell entry points */
/* The whole start-up, message loop and tear-down; the result is the exit
 * code (1 after a normal run, 0 after a failed start). */
int PelmicMain(int argc, char* argv[]);

/* Keeps the process's memory out of core files: no core file at all
 * (RLIMIT_CORE 0), and, while a password is set, the process is not
 * dumpable either, which also stops a core handed to a pipe. */
void PelmicProtectMemory(void);
/* A write past the file-size limit (ulimit -f) fails with EFBIG instead of
 * ending pelmic with SIGXFSZ, so that the embedded record database answers
 * "The record database is full" and nothing else is lost. The library does
 * not change its caller's signals; pelmic, its caller, does it here. */
void PelmicSurviveFileSizeLimit(void);
/* Its three stages: start-up up to the shown main window (the result is
 * the success flag; *phmq the queue), the message loop, and tear-down. */
USHORT PelmicStart(int argc, char* argv[], HMQ* phmq);
void PelmicRun(void);
void PelmicEnd(HMQ hmq);
MRESULT EXPENTRY MainWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL EXPENTRY HookMsgProc(HAB hab, PQMSG pqmsg, ULONG fs);

/* Opens one more customer record dialog unless ten are open already (then
 * says so in a message box). TRUE when a dialog was opened. */
BOOL OpenCustRecordDlg(void);

/* Sizes the new main frame for its icon row and the ten parking slots. */
void SizeMainFrame(void);

/* SIGTERM and SIGINT close the main frame, so that a desktop logout or a
 * Ctrl+C in a terminal ends the program through its normal tear-down.
 * StartSignalWatch runs before any other thread exists; SetSignalTarget
 * names the frame once it exists. */
void StartSignalWatch(void);
void SetSignalTarget(HWND hwndFrame);

/* Message box styles used throughout */
#define MB_ERROR_STYLE  (MB_ENTER | MB_ICONHAND | MB_MOVEABLE)        /* 0x4047 */
#define MB_NOTICE_STYLE (MB_ENTER | MB_ICONEXCLAMATION | MB_MOVEABLE) /* 0x4027 */

#endif /* SHELL_PELMIC_H */
