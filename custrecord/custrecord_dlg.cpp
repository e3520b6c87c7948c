/*
 * custrecord_dlg.cpp — the customer record dialog window: its procedure,
 * its initialisation, parking a minimised dialog in the main window and
 * returning it to the desktop, the system-menu Close and destruction.
 * The commands are in commands.cpp, the reply handlers in replies.cpp.
 */
#include "commarea/commarea.h"
#include "custrecord/custrecord.h"
#include "remote/server.h"

static MRESULT CustRecordWM_SYSCOMMAND(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
static void CustRecordWM_MINMAXFRAME(HWND hwnd, MPARAM mp1);
static void CustRecordUM_DIALOG_MINIMIZED(HWND hwnd);
static void CustRecordUM_DIALOG_RESTORED(HWND hwnd);
static void CustRecordWM_DESTROY(HWND hwnd);

/* Text limits of the entry fields, in the order they are set: a text field
 * takes as many characters as its field of the record holds; the amounts are
 * the dialog's own (credit and debit up to 99, a balance of four digits). */
typedef struct _FIELD_LIMIT
{
    USHORT usID;
    SHORT sLimit;
} _FIELD_LIMIT;

static const _FIELD_LIMIT aFieldLimits[] = {
    {ID_SURNAME, SURNAME_WIDTH},
    {ID_FIRST_NAME, FIRST_NAME_WIDTH},
    {ID_ADDRESS1, ADDRESS_LINE_WIDTH},
    {ID_ADDRESS2, ADDRESS_LINE_WIDTH},
    {ID_ADDRESS3, ADDRESS_LINE_WIDTH},
    {ID_ACCOUNT_NO, ACCOUNT_NO_WIDTH},
    {ID_CREDIT, 2},
    {ID_DEBIT, 2},
    {ID_BALANCE, 4},
};

/*
 * CustRecordDlgProc — dialog procedure of template 200.
 */
MRESULT EXPENTRY CustRecordDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // clang-format off
    switch (msg)
    {
    case WM_DESTROY:          CustRecordWM_DESTROY(hwnd); return 0;
    case WM_COMMAND:          CustRecordWM_COMMAND(hwnd, mp1); return 0;
    case WM_SYSCOMMAND:       return CustRecordWM_SYSCOMMAND(hwnd, msg, mp1, mp2);
    case WM_INITDLG:          return CustRecordWM_INITDLG(hwnd);
    case WM_MINMAXFRAME:      CustRecordWM_MINMAXFRAME(hwnd, mp1); return MRFROMSHORT(FALSE);
    case UM_DIALOG_MINIMIZED: CustRecordUM_DIALOG_MINIMIZED(hwnd); return 0;
    case UM_DIALOG_RESTORED:  CustRecordUM_DIALOG_RESTORED(hwnd); return 0;
    case UM_NOTIFY_CREATE:    TRACE("UM_NOTIFY_CREATE message received"); CustRecordUM_NOTIFY_CREATE(hwnd); return 0;
    case UM_NOTIFY_DELETE:    TRACE("UM_NOTIFY_DELETE message received"); CustRecordUM_NOTIFY_DELETE(hwnd); return 0;
    case UM_NOTIFY_READ:      TRACE("UM_NOTIFY_READ message received"); CustRecordUM_NOTIFY_READ(hwnd); return 0;
    case UM_NOTIFY_UPDATE:    TRACE("UM_NOTIFY_UPDATE message received"); CustRecordUM_NOTIFY_UPDATE(hwnd); return 0;
    default:                  return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
    // clang-format on
}

/*
 * CustRecordWM_INITDLG — limits and states of the fields, the action bar,
 * F3, the green "Auto update" button, the minimised icon and ServerType 0.
 * Returns FALSE, so the focus goes to the first tab stop, the surname.
 */
MRESULT CustRecordWM_INITDLG(HWND hwnd)
{
    HACCEL haccelTable;
    LONG lPushButtonColor = CLR_GREEN;
    HPOINTER hptrDialogMin;

    for (const _FIELD_LIMIT& limit : aFieldLimits)
        WinSendMsg(WinWindowFromID(hwnd, limit.usID), EM_SETTEXTLIMIT, MPFROMSHORT(limit.sLimit),
                   MPVOID);
    WinSendMsg(WinWindowFromID(hwnd, ID_ACCOUNT_NO), EM_SETREADONLY, MPFROMSHORT(TRUE), MPVOID);
    WinEnableWindow(WinWindowFromID(hwnd, ID_AUTO_UPDATE_BUTTON), FALSE);

    WinLoadMenu(hwnd, NULLHANDLE, MENU_CUSTRECORD);
    WinSendMsg(hwnd, WM_UPDATEFRAME, MPFROMLONG(FCF_MENU), MPVOID);

    haccelTable = WinLoadAccelTable(habMainThread, NULLHANDLE, ACCEL_CUSTRECORD);
    WinSetAccelTable(habMainThread, haccelTable, hwnd);

    WinSetPresParam(WinWindowFromID(hwnd, ID_AUTO_UPDATE_BUTTON), PP_BACKGROUNDCOLORINDEX,
                    sizeof(lPushButtonColor), &lPushButtonColor);

    hptrDialogMin = WinLoadPointer(HWND_DESKTOP, NULLHANDLE, ICON_CUSTRECORD_DLG);
    WinSendMsg(hwnd, WM_SETICON, MPFROMLONG(hptrDialogMin), MPVOID);

    SetServerType(hwnd, 0);
    return MRFROMSHORT(FALSE);
}

/*
 * CustRecordWM_SYSCOMMAND — Close from the system menu ends the whole
 * program: the dialog goes, then the main frame is asked to close.
 */
static MRESULT CustRecordWM_SYSCOMMAND(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (SHORT1FROMMP(mp1) != SC_CLOSE) return WinDefDlgProc(hwnd, msg, mp1, mp2);
    WinDestroyWindow(hwnd);
    WinSendMsg(hwndMainFrame, WM_CLOSE, MPVOID, MPVOID);
    return 0;
}

/*
 * CustRecordWM_MINMAXFRAME — a dialog being minimised hides and parks
 * itself once the minimise is done; one being restored leaves its slot.
 */
static void CustRecordWM_MINMAXFRAME(HWND hwnd, MPARAM mp1)
{
    PSWP pswp = (PSWP)PVOIDFROMMP(mp1);

    if (pswp == nullptr) return;
    if (pswp->fs & SWP_MINIMIZE)
    {
        WinShowWindow(hwnd, FALSE);
        WinPostMsg(hwnd, UM_DIALOG_MINIMIZED, MPVOID, MPVOID);
    }
    if (pswp->fs & SWP_RESTORE) WinPostMsg(hwnd, UM_DIALOG_RESTORED, MPVOID, MPVOID);
}

/*
 * FindSlot — index of the first parking slot held by hwndHolder (NULLHANDLE:
 * the first free slot), or -1 when there is none.
 */
static SHORT FindSlot(HWND hwndHolder)
{
    SHORT sLoopIndex;

    for (sLoopIndex = 0; sLoopIndex < MAX_CUST_RECORD_DLGS; sLoopIndex++)
        if (CustRecordIcons[sLoopIndex].hwndIcon == hwndHolder) return sLoopIndex;
    return -1;
}

static void ReleaseSlot(HWND hwnd)
{
    SHORT sSlot = FindSlot(hwnd);

    if (sSlot >= 0) CustRecordIcons[sSlot].hwndIcon = NULLHANDLE;
}

/*
 * CustRecordUM_DIALOG_MINIMIZED — parks the minimised dialog as an icon in
 * the first free slot of the main window. With no slot free it stays a
 * minimised window on the desktop, from where it can be restored.
 */
static void CustRecordUM_DIALOG_MINIMIZED(HWND hwnd)
{
    SHORT sSlot = FindSlot(NULLHANDLE);

    if (sSlot < 0)
    {
        WinShowWindow(hwnd, TRUE);
        return;
    }
    CustRecordIcons[sSlot].hwndIcon = hwnd;
    WinSetParent(hwnd, hwndMainClient, TRUE);
    WinSetWindowPos(hwnd, NULLHANDLE, CustRecordIcons[sSlot].sx, CustRecordIcons[sSlot].sy, 0, 0,
                    SWP_MOVE | SWP_SHOW);
}

/*
 * CustRecordUM_DIALOG_RESTORED — frees the dialog's slot and makes it a
 * top-level window again; the restore itself puts it back where it stood.
 */
static void CustRecordUM_DIALOG_RESTORED(HWND hwnd)
{
    ReleaseSlot(hwnd);
    WinSetParent(hwnd, HWND_DESKTOP, TRUE);
}

/*
 * CustRecordWM_DESTROY — a destroyed dialog gives up its slot (if parked)
 * and its place among the ten.
 */
static void CustRecordWM_DESTROY(HWND hwnd)
{
    ReleaseSlot(hwnd);
    sCustRecordDlgCount--;
}
