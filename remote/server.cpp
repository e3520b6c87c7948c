/*
 * server.cpp — server program names and the server selection dialog.
 *
 * A customer record dialog keeps its ServerType (0..11) in the low 16 bits
 * of its window word QWL_USER. The selection dialog shows it as a branch and
 * a database button and writes the chosen pair back on OK.
 */
#include "remote/server.h"

#include "shell/pelmic.h"

#include <cstring>

#define PROGRAM_NAME_WIDTH 8

static PCSZ const apszProgramName[SERVER_TYPE_COUNT] = {
    "ZURURAVI", /* 0  Winchester (OS/2), VSAM */
    "VELMAIX",  /* 1  Southampton (6000), VSAM */
    "VELM400",  /* 2  Birmingham (AS/400), VSAM */
    "VELMESA",  /* 3  London (MVS/ESA), VSAM */
    "VELMHPU",  /* 4  Portsmouth (HP), VSAM */
    "VELMNT",   /* 5  Manchester (WindowsNT), VSAM */
    "VUDODER",  /* 6  Winchester (OS/2), DB2 */
    "VELM6DB",  /* 7  Southampton (6000), DB2 */
    "VELM4DB",  /* 8  Birmingham (AS/400), DB2 */
    "VELMEDB",  /* 9  London (MVS/ESA), DB2 */
    "VELMHDB",  /* 10 Portsmouth (HP), DB2 */
    "VELMNDB",  /* 11 Manchester (WindowsNT), DB2 */
};

void SetProgramName(SHORT ServerType, char* ProgramName)
{
    if ((USHORT)ServerType >= SERVER_TYPE_COUNT) return;
    PCSZ pszName = apszProgramName[(USHORT)ServerType];
    size_t cch = strnlen(pszName, PROGRAM_NAME_WIDTH);
    memcpy(ProgramName, pszName, cch);
    if (cch < PROGRAM_NAME_WIDTH) ProgramName[cch] = '\0';
}

/* ----------------------------------------------- server selection dialog */

/* How the dialog opens for one ServerType. */
typedef struct _SRV_START
{
    SHORT ServerType;
    USHORT usBranch;   /* branch button to select */
    USHORT usDatabase; /* database button to select */
    USHORT fDisableDB2;
    USHORT usFocus; /* button that receives the input focus */
} _SRV_START;

static const _SRV_START aSrvStart[] = {
    {0, ID_SRV_WINCHESTER, ID_SRV_VSAM, FALSE, ID_SRV_WINCHESTER},
    {1, ID_SRV_SOUTHAMPTON, ID_SRV_VSAM, TRUE, ID_SRV_SOUTHAMPTON},
    {2, ID_SRV_BIRMINGHAM, ID_SRV_VSAM, TRUE, ID_SRV_BIRMINGHAM},
    {3, ID_SRV_LONDON, ID_SRV_VSAM, TRUE, ID_SRV_LONDON},
    {4, ID_SRV_PORTSMOUTH, ID_SRV_VSAM, TRUE, ID_SRV_WINCHESTER},
    {6, ID_SRV_WINCHESTER, ID_SRV_DB2, FALSE, ID_SRV_WINCHESTER},
};

/* The VSAM branch buttons in the order OK asks them, with the ServerType
 * each stands for. */
typedef struct _SRV_BRANCH
{
    USHORT usButton;
    SHORT ServerType;
} _SRV_BRANCH;

static const _SRV_BRANCH aSrvBranch[] = {
    {ID_SRV_SOUTHAMPTON, 1}, {ID_SRV_WINCHESTER, 0}, {ID_SRV_LONDON, 3},
    {ID_SRV_BIRMINGHAM, 2},  {ID_SRV_PORTSMOUTH, 4},
};

static void SetCheck(HWND hwnd, USHORT usID, USHORT fCheck)
{
    WinSendMsg(WinWindowFromID(hwnd, usID), BM_SETCHECK, MPFROMSHORT(fCheck), MPVOID);
}

static BOOL IsChecked(HWND hwnd, USHORT usID)
{
    return SHORT1FROMMR(WinSendMsg(WinWindowFromID(hwnd, usID), BM_QUERYCHECK, MPVOID, MPVOID)) !=
           0;
}

static void EnableButton(HWND hwnd, USHORT usID, BOOL fEnable)
{
    WinEnableWindow(WinWindowFromID(hwnd, usID), fEnable);
}

SHORT QueryServerType(HWND hwndCustRecord)
{
    return (SHORT)(USHORT)(WinQueryWindowULong(hwndCustRecord, QWL_USER) & 0xFFFF);
}

void SetServerType(HWND hwndCustRecord, SHORT ServerType)
{
    WinSetWindowULong(hwndCustRecord, QWL_USER, (ULONG)(LONG)ServerType);
}

static HWND QueryOwner(HWND hwnd)
{
    return WinQueryWindow(hwnd, QW_OWNER, FALSE);
}

static MRESULT SrvWM_INITDLG(HWND hwnd)
{
    HWND hwndOwner = QueryOwner(hwnd);
    SHORT ServerType = QueryServerType(hwndOwner);

    for (const _SRV_START& start : aSrvStart)
    {
        if (start.ServerType != ServerType) continue;
        SetCheck(hwnd, start.usBranch, TRUE);
        SetCheck(hwnd, start.usDatabase, TRUE);
        if (start.fDisableDB2) EnableButton(hwnd, ID_SRV_DB2, FALSE);
        WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, start.usFocus));
        break;
    }
    EnableButton(hwnd, ID_SRV_MANCHESTER, FALSE);
    EnableButton(hwnd, ID_SRV_IMS, FALSE);
    EnableButton(hwnd, ID_SRV_ORACLE, FALSE);
    return (MRESULT)TRUE; /* the focus has been placed */
}

/* A click on a branch resets the database to VSAM; DB2 is offered only in
 * Winchester. */
static void SrvWM_CONTROL(HWND hwnd, MPARAM mp1)
{
    if (SHORT2FROMMP(mp1) != BN_CLICKED) return;
    USHORT usID = SHORT1FROMMP(mp1);
    if (usID < ID_SRV_WINCHESTER || usID > ID_SRV_MANCHESTER) return;

    EnableButton(hwnd, ID_SRV_DB2, usID == ID_SRV_WINCHESTER);
    SetCheck(hwnd, ID_SRV_VSAM, TRUE);
    SetCheck(hwnd, ID_SRV_DB2, FALSE);
}

/* OK stores the chosen ServerType in the owner; every command ends the
 * dialog. With no branch selected OK keeps the owner's value. */
static void SrvWM_COMMAND(HWND hwnd, MPARAM mp1)
{
    if (SHORT1FROMMP(mp1) == ID_SRV_OK)
    {
        HWND hwndOwner = QueryOwner(hwnd);
        SHORT ServerType = QueryServerType(hwndOwner);
        if (IsChecked(hwnd, ID_SRV_DB2))
        {
            ServerType = 6;
        }
        else
        {
            for (const _SRV_BRANCH& branch : aSrvBranch)
                if (IsChecked(hwnd, branch.usButton)) ServerType = branch.ServerType;
        }
        SetServerType(hwndOwner, ServerType);
    }
    WinDismissDlg(hwnd, 0);
}

MRESULT EXPENTRY SrvDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // clang-format off
    switch (msg) {
    case WM_INITDLG:
        return SrvWM_INITDLG(hwnd);
    case WM_CONTROL:
        SrvWM_CONTROL(hwnd, mp1);
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    case WM_COMMAND:
        SrvWM_COMMAND(hwnd, mp1);
        return (MRESULT)0;
    default:
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
    // clang-format on
}
