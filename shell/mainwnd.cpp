/*
 * mainwnd.cpp — the main window: a small desktop with three application
 * icons in a row near the bottom and, above them, ten parking slots for
 * minimised customer record dialogs.
 */
#include "custrecord/custrecord.h"
#include "shell/pelmic.h"

static USHORT MainWM_CREATE(HWND hwnd);
static void MainWM_PAINT(HWND hwnd);
static void MainWM_SIZE(HWND hwnd, MPARAM mp2);
static void MainWM_ACTIVATE(MPARAM mp1);
static void MainOpenFirstDialog(USHORT fFailed);
static void MainPostFirstDialog(HWND hwnd);

static USHORT fFirstDialogWaiting = 0; /* 1: the first dialog opens after the first paint */

/*
 * MainWndProc — window procedure of the main client window.
 */
MRESULT EXPENTRY MainWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    USHORT fFailed;

    // clang-format off
    switch (msg)
    {
    case WM_CREATE:
        fFailed = MainWM_CREATE(hwnd);
        MainOpenFirstDialog(fFailed);
        return MRFROMSHORT(fFailed);
    case UM_OPEN_FIRST_DIALOG: OpenCustRecordDlg(); return 0;
    case WM_SIZE:     MainWM_SIZE(hwnd, mp2); return 0;
    case WM_ACTIVATE: MainWM_ACTIVATE(mp1); return 0;
    case WM_PAINT:    MainWM_PAINT(hwnd); return 0;
    default:          return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    // clang-format on
}

/*
 * OpenCustRecordDlg — the limit rule: at most ten customer record dialogs.
 * The count follows the dialogs that really exist, so a load that fails
 * does not use up one of the ten.
 */
BOOL OpenCustRecordDlg(void)
{
    HWND hwndDlg;

    if (sCustRecordDlgCount >= MAX_CUST_RECORD_DLGS)
    {
        WinMessageBox(HWND_DESKTOP, hwndMainFrame, "Number of customer record dialogs exceeded",
                      "Customer record error", 0, MB_ERROR_STYLE);
        return FALSE;
    }
    hwndDlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, CustRecordDlgProc, NULLHANDLE, DLG_CUSTRECORD,
                         nullptr);
    if (hwndDlg == NULLHANDLE) return FALSE;
    sCustRecordDlgCount++;
    return TRUE;
}

/*
 * MainOpenFirstDialog — the first customer record dialog. It comes once the
 * main window is on the screen: the main window's first paint posts it.
 * Building it, with its menu bar, fonts and controls, would hold the window
 * back, and on a display server the window is painted only when the server
 * has shown it, which is after the message loop has started. A main window
 * that is refused still opens it, at once, as the dialog does not depend
 * on it.
 */
static void MainOpenFirstDialog(USHORT fFailed)
{
    if (fFailed)
        OpenCustRecordDlg();
    else
        fFirstDialogWaiting = 1;
}

/*
 * MainPostFirstDialog — after a paint: the first dialog, if it still waits.
 */
static void MainPostFirstDialog(HWND hwnd)
{
    if (!fFirstDialogWaiting) return;
    fFirstDialogWaiting = 0;
    if (!WinPostMsg(hwnd, UM_OPEN_FIRST_DIALOG, MPVOID, MPVOID)) OpenCustRecordDlg();
}

/*
 * CreateIconWindow — one icon window of the row, created as an empty text
 * static that takes the focus (Tab, the arrow keys and Enter reach it from
 * the keyboard, see the input hook); ShowIcon then turns it into an icon
 * control showing hptr, named pszName for a screen reader.
 */
static HWND CreateIconWindow(HWND hwnd, ULONG id, LONG x, LONG y, LONG cx, LONG cy)
{
    return WinCreateWindow(hwnd, WC_STATIC, "", WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP | SS_TEXT,
                           x, y, cx, cy, hwnd, HWND_TOP, id, nullptr, nullptr);
}

static void ShowIcon(HWND hwndIcon, HPOINTER hptr, PCSZ pszName)
{
    WinSetWindowBits(hwndIcon, QWL_STYLE, 0xFFFFFFFE, SS_TEXT);
    WinSetWindowBits(hwndIcon, QWL_STYLE, SS_ICON, 0x00000003);
    WinSendMsg(hwndIcon, SM_SETHANDLE, MPFROMLONG(hptr), MPVOID);
    WinSetWindowText(hwndIcon, pszName);
}

/*
 * MainWM_CREATE — loads the three icons and makes their windows. The size
 * of the user details icon's mask bitmap (W wide, H = twice the icon's
 * height) sets the size and spacing of all three. Returns 1 when a step
 * failed (the window is then refused), 0 otherwise.
 */
static USHORT MainWM_CREATE(HWND hwnd)
{
    USHORT fFunctionFailed = 0;
    POINTERINFO PointerInfo = {};
    BITMAPINFOHEADER BitmapInfoHeader = {};
    LONG lW = 0;
    LONG lH = 0;

    hptrCustomerRecord = WinLoadPointer(HWND_DESKTOP, NULLHANDLE, ICON_CUSTOMER_RECORD);
    if (hptrCustomerRecord == NULLHANDLE)
    {
        TRACE("Loading customer record ICON failed");
        fFunctionFailed = 1;
    }
    if (!fFunctionFailed)
    {
        hptrNetworkStatus = WinLoadPointer(HWND_DESKTOP, NULLHANDLE, ICON_NETWORK_STATUS);
        if (hptrNetworkStatus == NULLHANDLE)
        {
            TRACE("Loading network status ICON failed");
            fFunctionFailed = 1;
        }
    }
    if (!fFunctionFailed)
    {
        hptrUserDetails = WinLoadPointer(HWND_DESKTOP, NULLHANDLE, ICON_USER_DETAILS);
        if (hptrUserDetails == NULLHANDLE)
        {
            TRACE("Loading user details ICON failed");
            fFunctionFailed = 1;
        }
    }
    if (!fFunctionFailed)
    {
        WinQueryPointerInfo(hptrUserDetails, &PointerInfo);
        BitmapInfoHeader.cbFix = sizeof(BitmapInfoHeader);
        GpiQueryBitmapParameters(PointerInfo.hbmPointer, &BitmapInfoHeader);
        lW = BitmapInfoHeader.cx;
        lH = BitmapInfoHeader.cy;

        hwndCustomerRecordIcon =
            CreateIconWindow(hwnd, ID_CUSTOMER_RECORD_ICON, lW, lH / 4, lW, lH);
        if (hwndCustomerRecordIcon == NULLHANDLE)
        {
            TRACE("Creating Customer record ICON window failed");
            fFunctionFailed = 1;
        }
    }
    if (!fFunctionFailed)
    {
        hwndNetworkStatusIcon =
            CreateIconWindow(hwnd, ID_NETWORK_STATUS_ICON, 3 * lW, lH / 4, lW, lH);
        if (hwndNetworkStatusIcon == NULLHANDLE)
        {
            TRACE("Creating Network status ICON window failed");
            fFunctionFailed = 1;
        }
    }
    if (!fFunctionFailed)
    {
        hwndUserDetailsIcon = CreateIconWindow(hwnd, ID_USER_DETAILS_ICON, 5 * lW, lH / 4, lW, lH);
        if (hwndUserDetailsIcon == NULLHANDLE)
        {
            TRACE("Creating User details ICON window failed");
            fFunctionFailed = 1;
        }
    }
    if (!fFunctionFailed)
    {
        ShowIcon(hwndCustomerRecordIcon, hptrCustomerRecord, "Customer record");
        ShowIcon(hwndNetworkStatusIcon, hptrNetworkStatus, "Network status");
        ShowIcon(hwndUserDetailsIcon, hptrUserDetails, "User details");
    }
    return fFunctionFailed;
}

/*
 * EraseIcon — clears one icon window and has its control paint the icon
 * again.
 */
static void EraseIcon(HWND hwndIcon)
{
    HPS hpsIcon;
    RECTL rectlIcon;

    hpsIcon = WinGetPS(hwndIcon);
    WinQueryWindowRect(hwndIcon, &rectlIcon);
    GpiSetGraphicsField(hpsIcon, &rectlIcon);
    GpiErase(hpsIcon);
    WinReleasePS(hpsIcon);
    WinInvalidateRect(hwndIcon, nullptr, FALSE);
}

/*
 * MainWM_PAINT — fills what needs painting with the background colour and
 * repaints all three icons; the first paint lets the first dialog come.
 */
static void MainWM_PAINT(HWND hwnd)
{
    HPS hps;
    RECTL rectlPaint;

    hps = WinBeginPaint(hwnd, NULLHANDLE, &rectlPaint);
    WinFillRect(hps, &rectlPaint, CLR_BACKGROUND);
    EraseIcon(hwndCustomerRecordIcon);
    EraseIcon(hwndNetworkStatusIcon);
    EraseIcon(hwndUserDetailsIcon);
    WinEndPaint(hps);
    MainPostFirstDialog(hwnd);
}

/*
 * MainWM_SIZE — lays out the ten parking slots for the new client width:
 * rows from left to right starting two icon-window heights above the
 * customer record icon, going upwards; parked dialogs move with their slots.
 */
static void MainWM_SIZE(HWND hwnd, MPARAM mp2)
{
    SHORT sScreenWidth;
    SHORT sNoOfIconsPerScreenWidth;
    SHORT sIconWidthPlusBorder;
    SHORT sIconHeightPlusBorder;
    SHORT sIconCount;
    SHORT sIconCurrentX;
    SHORT sIconCurrentY;
    SHORT sLoopIndex;
    SWP swpICON = {};

    sScreenWidth = (SHORT)SHORT1FROMMP(mp2);
    sIconWidthPlusBorder = (SHORT)(3 * WinQuerySysValue(HWND_DESKTOP, SV_CXICON));
    sIconHeightPlusBorder = (SHORT)(2 * WinQuerySysValue(HWND_DESKTOP, SV_CYICON));
    sNoOfIconsPerScreenWidth =
        sIconWidthPlusBorder ? (SHORT)(sScreenWidth / sIconWidthPlusBorder) : 0;
    if (sNoOfIconsPerScreenWidth > 1) sNoOfIconsPerScreenWidth -= 1;

    WinQueryWindowPos(WinWindowFromID(hwnd, ID_CUSTOMER_RECORD_ICON), &swpICON);
    sIconCurrentX = (SHORT)swpICON.x;
    sIconCurrentY = (SHORT)(swpICON.y + 2 * swpICON.cy);
    sIconCount = 0;

    for (sLoopIndex = 0; sLoopIndex < MAX_CUST_RECORD_DLGS; sLoopIndex++)
    {
        CustRecordIcons[sLoopIndex].sx = sIconCurrentX;
        CustRecordIcons[sLoopIndex].sy = sIconCurrentY;
        if (CustRecordIcons[sLoopIndex].hwndIcon != NULLHANDLE)
            WinSetWindowPos(CustRecordIcons[sLoopIndex].hwndIcon, NULLHANDLE, sIconCurrentX,
                            sIconCurrentY, 0, 0, SWP_MOVE);
        if (sIconCount == sNoOfIconsPerScreenWidth)
        {
            sIconCount = 0;
            sIconCurrentX = (SHORT)swpICON.x;
            sIconCurrentY = (SHORT)(sIconCurrentY + sIconHeightPlusBorder);
        }
        else
        {
            sIconCount++;
            sIconCurrentX = (SHORT)(sIconCurrentX + sIconWidthPlusBorder);
        }
    }
}

/*
 * MainWM_ACTIVATE — an activated main window goes to the top of the
 * z-order; deactivation changes nothing.
 */
static void MainWM_ACTIVATE(MPARAM mp1)
{
    if (SHORT1FROMMP(mp1)) WinSetWindowPos(hwndMainFrame, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER);
}

/*
 * SizeMainFrame — gives the new main frame a client area that shows the
 * icon row and all ten parking slots (five to a row, two rows), and puts it
 * near the top-left corner of the screen, above where the customer record
 * dialogs open. The frame is sized once to learn what its title bar and
 * border take, then to the size that leaves the client its room.
 */
void SizeMainFrame(void)
{
    LONG lCxIcon = WinQuerySysValue(HWND_DESKTOP, SV_CXICON);
    LONG lCyIcon = WinQuerySysValue(HWND_DESKTOP, SV_CYICON);
    LONG lCyScreen = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    SWP swpIcon = {};
    RECTL rectlClient = {};
    LONG lCxClient;
    LONG lCyClient;
    LONG lCxFrame;
    LONG lCyFrame;

    WinQueryWindowPos(hwndCustomerRecordIcon, &swpIcon);
    /* Five slots to a row need a width of 15 to 18 times the icon width. */
    lCxClient = 17 * lCxIcon;
    /* The first row starts two icon heights above the icon row; the second
     * row, its icons and the titles beneath them need four more. */
    lCyClient = swpIcon.y + 2 * swpIcon.cy + 4 * lCyIcon;

    WinSetWindowPos(hwndMainFrame, NULLHANDLE, 0, 0, lCxClient, lCyClient, SWP_SIZE);
    WinQueryWindowRect(hwndMainClient, &rectlClient);
    lCxFrame = lCxClient + (lCxClient - (rectlClient.xRight - rectlClient.xLeft));
    lCyFrame = lCyClient + (lCyClient - (rectlClient.yTop - rectlClient.yBottom));
    WinSetWindowPos(hwndMainFrame, NULLHANDLE, 16, lCyScreen - lCyFrame - 48, lCxFrame, lCyFrame,
                    SWP_MOVE | SWP_SIZE);
}
