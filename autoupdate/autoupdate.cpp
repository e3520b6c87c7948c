/*
 * autoupdate.cpp — the auto-update dialog: its procedure, initialisation
 * (heading lines, the 50 generated transactions, the copy of the owner's
 * record), the owner-drawn list and the Start, Stop and Cancel commands.
 * Applying a transaction and handling its reply is autocycle.cpp.
 */
#include "autoupdate/autoupdate.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "commarea/commfield.h"
#include "remote/requests.h"
#include "remote/server.h"

#define AUTO_FONT        "10.System Monospaced"
#define AUTO_TEXT_BUFFER 100 /* heading lines, owner fields and drawn entries */

static USHORT cStateAllocFailures = 0;

void AutoFailStateAllocations(USHORT cFailures)
{
    cStateAllocFailures = cFailures;
}

static _AUTO_UPDATE_STATE* AllocAutoUpdateState(void)
{
    if (cStateAllocFailures > 0)
    {
        cStateAllocFailures--;
        return NULL;
    }
    return (_AUTO_UPDATE_STATE*)malloc(sizeof(_AUTO_UPDATE_STATE));
}

/* ------------------------------------------------------------ procedure */

MRESULT EXPENTRY AutoUpdateDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    MRESULT mr = 0;

    // clang-format off
    switch (msg) {
    case WM_DESTROY:            AutoWM_DESTROY(hwnd); break;
    case WM_COMMAND:            AutoWM_COMMAND(hwnd, mp1); break;
    case WM_DRAWITEM:           mr = AutoWM_DRAWITEM(mp2); break;
    case WM_MEASUREITEM:        mr = AutoWM_MEASUREITEM(hwnd); break;
    case WM_INITDLG:            mr = AutoWM_INITDLG(hwnd); break;
    case UM_AUTO_UPDATE:        AutoUM_AUTO_UPDATE(hwnd); break;
    case UM_NOTIFY_AUTO_UPDATE: AutoUM_NOTIFY_AUTO_UPDATE(hwnd); break;
    default:                    mr = WinDefDlgProc(hwnd, msg, mp1, mp2); break;
    }
    // clang-format on
    return mr;
}

/* -------------------------------------------------------- shared pieces */

void AutoPlaceText(PSZ pszLine, size_t cchLine, size_t iPos, PCSZ pszText)
{
    if (iPos >= cchLine) return;
    size_t cch = strlen(pszText);
    if (cch > cchLine - iPos) cch = cchLine - iPos;
    memcpy(pszLine + iPos, pszText, cch);
}

void AutoHaltRun(HWND hwnd, BOOL fEnableCancel, PCSZ pszText, PCSZ pszTitle)
{
    _AUTO_UPDATE_STATE* pAutoUpdateState = (_AUTO_UPDATE_STATE*)WinQueryWindowPtr(hwnd, QWL_USER);
    BOOL fEnding = pAutoUpdateState && pAutoUpdateState->fEnding;

    WinEnableWindow(WinWindowFromID(hwnd, ID_AUTO_STOP), FALSE);
    WinEnableWindow(WinWindowFromID(hwnd, ID_AUTO_START), !fEnding);
    if (fEnableCancel && !fEnding) WinEnableWindow(WinWindowFromID(hwnd, ID_AUTO_CANCEL), TRUE);
    WinMessageBox(HWND_DESKTOP, hwnd, pszText, pszTitle, 0, MB_ERROR_STYLE);
}

void AutoEndIfEnding(HWND hwnd, _AUTO_UPDATE_STATE* pAutoUpdateState)
{
    if (pAutoUpdateState->fEnding && !pAutoUpdateState->fOutstanding) WinDismissDlg(hwnd, TRUE);
}

static void PlaceNumber(PSZ pszLine, size_t cchLine, size_t iPos, LONG lValue)
{
    CHAR szNumber[12];
    snprintf(szNumber, sizeof(szNumber), "%d", (int)lValue);
    AutoPlaceText(pszLine, cchLine, iPos, szNumber);
}

/* ------------------------------------------------------- initialisation */

static void SetHeadingLines(HWND hwnd)
{
    CHAR szBuffer[AUTO_HEADING_LENGTH + 1];

    memset(szBuffer, ' ', AUTO_HEADING_LENGTH);
    szBuffer[AUTO_HEADING_LENGTH] = '\0';
    AutoPlaceText(szBuffer, AUTO_HEADING_LENGTH, AUTO_COL_NUMBER, "Trans");
    AutoPlaceText(szBuffer, AUTO_HEADING_LENGTH, AUTO_COL_UPDATED, "Server");
    WinSetWindowText(WinWindowFromID(hwnd, ID_AUTO_HEADING1), szBuffer);

    memset(szBuffer, ' ', AUTO_HEADING_LENGTH);
    AutoPlaceText(szBuffer, AUTO_HEADING_LENGTH, AUTO_COL_NUMBER, "no.");
    AutoPlaceText(szBuffer, AUTO_HEADING_LENGTH, AUTO_COL_CREDIT, "CR");
    AutoPlaceText(szBuffer, AUTO_HEADING_LENGTH, AUTO_COL_DEBIT, "DR");
    AutoPlaceText(szBuffer, AUTO_HEADING_LENGTH, AUTO_COL_BALANCE, "Balance");
    AutoPlaceText(szBuffer, AUTO_HEADING_LENGTH, AUTO_COL_UPDATED, "updated");
    WinSetWindowText(WinWindowFromID(hwnd, ID_AUTO_HEADING2), szBuffer);
}

/* Draws credit then debit for each of the 50 transactions and appends their
 * entries to the list; every entry starts unconfirmed (item handle 0). */
static void GenerateTransactions(HWND hwnd)
{
    HWND hwndListBox = WinWindowFromID(hwnd, ID_AUTO_LISTBOX);
    CHAR szListBoxEntry[AUTO_ENTRY_LENGTH + 1];

    for (SHORT sLoopIndex = 0; sLoopIndex < AUTO_TRANSACTION_COUNT; sLoopIndex++)
    {
        SHORT sCredit = AutoReduceAmount(AutoRandom());
        SHORT sDebit = AutoReduceAmount(AutoRandom());

        memset(szListBoxEntry, ' ', AUTO_ENTRY_LENGTH);
        szListBoxEntry[AUTO_ENTRY_LENGTH] = '\0';
        PlaceNumber(szListBoxEntry, AUTO_ENTRY_LENGTH, AUTO_COL_NUMBER, sLoopIndex);
        PlaceNumber(szListBoxEntry, AUTO_ENTRY_LENGTH, AUTO_COL_CREDIT, sCredit);
        PlaceNumber(szListBoxEntry, AUTO_ENTRY_LENGTH, AUTO_COL_DEBIT, sDebit);
        WinSendMsg(hwndListBox, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(szListBoxEntry));
    }
}

static void ReadOwnerField(HWND hwndOwner, USHORT usID, PSZ pszBuffer)
{
    WinQueryWindowText(WinWindowFromID(hwndOwner, usID), AUTO_TEXT_BUFFER, pszBuffer);
}

static BOOL OwnerFieldEmpty(HWND hwndOwner, USHORT usID)
{
    return WinQueryWindowTextLength(WinWindowFromID(hwndOwner, usID)) == 0;
}

/* The owner's record into the state's communication area, each text cut to
 * its field's width; the balance stays a host-order number until a
 * transaction sends it. */
static void CopyOwnerRecord(HWND hwndOwner, _COMMAREA* pCommArea)
{
    CHAR szBuffer[AUTO_TEXT_BUFFER];

    ReadOwnerField(hwndOwner, ID_SURNAME, szBuffer);
    for (PSZ pch = szBuffer; *pch; pch++)
        if (*pch >= 'a' && *pch <= 'z') *pch = (CHAR)(*pch - 'a' + 'A');
    CommCopyZeroFilled(pCommArea->szSurname, szBuffer);

    ReadOwnerField(hwndOwner, ID_FIRST_NAME, szBuffer);
    CommCopyZeroFilled(pCommArea->szFirstName, szBuffer);

    memset(pCommArea->szAddress, ' ', sizeof(pCommArea->szAddress));
    ReadOwnerField(hwndOwner, ID_ADDRESS1, szBuffer);
    AutoPlaceText(pCommArea->szAddress, ADDRESS_LINE_WIDTH, 0, szBuffer);
    if (!OwnerFieldEmpty(hwndOwner, ID_ADDRESS2))
    {
        ReadOwnerField(hwndOwner, ID_ADDRESS2, szBuffer);
        AutoPlaceText(pCommArea->szAddress + ADDRESS_LINE_WIDTH, ADDRESS_LINE_WIDTH, 0, szBuffer);
    }
    if (!OwnerFieldEmpty(hwndOwner, ID_ADDRESS3))
    {
        ReadOwnerField(hwndOwner, ID_ADDRESS3, szBuffer);
        AutoPlaceText(pCommArea->szAddress + 2 * ADDRESS_LINE_WIDTH, ADDRESS_LINE_WIDTH, 0,
                      szBuffer);
    }

    ReadOwnerField(hwndOwner, ID_ACCOUNT_NO, szBuffer);
    CommCopyZeroFilled(pCommArea->szAccountNo, szBuffer);

    pCommArea->sBalance = (SHORT)QueryFieldValue(hwndOwner, ID_BALANCE);
}

/* The owner's balance starts the run as a 16-bit number. A balance shown
 * from a reply may be longer than its field lets a user type, and typing
 * over one of its digits keeps that length: one that 16 bits cannot hold is
 * refused as the owner's Create and Update refuse it, before anything is
 * sent, and the dialog goes away. */
static BOOL StartingBalanceFits(HWND hwnd, HWND hwndOwner)
{
    LONG lBalance = QueryFieldValue(hwndOwner, ID_BALANCE);
    if (lBalance >= AUTO_BALANCE_MIN && lBalance <= AUTO_BALANCE_MAX) return TRUE;
    WinSetWindowPtr(hwnd, QWL_USER, NULL);
    WinMessageBox(HWND_DESKTOP, hwndOwner, "The new balance is outside the range -32768 to 32767",
                  "Customer Record error", 0, MB_ERROR_STYLE);
    WinDestroyWindow(hwnd);
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwndOwner, ID_BALANCE));
    return FALSE;
}

MRESULT AutoWM_INITDLG(HWND hwnd)
{
    BOOL fFocusChanged = FALSE;
    HWND hwndOwner;
    _AUTO_UPDATE_STATE* pAutoUpdateState;

    WinEnableWindow(WinWindowFromID(hwnd, ID_AUTO_STOP), FALSE);
    WinSetPresParam(WinWindowFromID(hwnd, ID_AUTO_HEADING1), PP_FONTNAMESIZE, sizeof(AUTO_FONT),
                    (PVOID)AUTO_FONT);
    WinSetPresParam(WinWindowFromID(hwnd, ID_AUTO_HEADING2), PP_FONTNAMESIZE, sizeof(AUTO_FONT),
                    (PVOID)AUTO_FONT);
    SetHeadingLines(hwnd);
    GenerateTransactions(hwnd);

    hwndOwner = WinQueryWindow(hwnd, QW_OWNER, FALSE);
    if (!StartingBalanceFits(hwnd, hwndOwner)) return MRFROMSHORT(FALSE);
    pAutoUpdateState = AllocAutoUpdateState();
    WinSetWindowPtr(hwnd, QWL_USER, pAutoUpdateState);
    if (!pAutoUpdateState)
    {
        WinMessageBox(HWND_DESKTOP, hwndOwner, "Insufficient memory", "Customer record Auto-update",
                      0, MB_ERROR_STYLE);
        WinDestroyWindow(hwnd);
        return MRFROMSHORT(FALSE);
    }

    memset(pAutoUpdateState, 0, sizeof(*pAutoUpdateState));
    pAutoUpdateState->ServerType = QueryServerType(hwndOwner);
    pAutoUpdateState->CommArea.chServerState = COMM_REQ_UPDATE;
    pAutoUpdateState->CommArea.chReturnValue = COMM_REQUEST_MARK;
    CommSetKeySize(&pAutoUpdateState->CommArea,
                   (SHORT)WinQueryWindowTextLength(WinWindowFromID(hwndOwner, ID_SURNAME)),
                   KEYSIZE_LOW_FIRST);
    CopyOwnerRecord(hwndOwner, &pAutoUpdateState->CommArea);
    return MRFROMSHORT(fFocusChanged);
}

/* -------------------------------------------------------- the entries */

MRESULT AutoWM_DRAWITEM(MPARAM mp2)
{
    POWNERITEM pOwnerItem = (POWNERITEM)PVOIDFROMMP(mp2);
    CHAR szBuffer[AUTO_TEXT_BUFFER];
    BOOL fConfirmed = pOwnerItem->hItem != 0;

    szBuffer[0] = '\0';
    WinSendMsg(pOwnerItem->hwnd, LM_QUERYITEMTEXT,
               MPFROM2SHORT(pOwnerItem->idItem, sizeof(szBuffer)), MPFROMP(szBuffer));
    WinDrawText(pOwnerItem->hps, (LONG)strlen(szBuffer), szBuffer, &pOwnerItem->rclItem,
                fConfirmed ? CLR_WHITE : CLR_BLACK, fConfirmed ? CLR_BLUE : CLR_YELLOW,
                DT_LEFT | DT_VCENTER | DT_ERASERECT);
    pOwnerItem->fsState = FALSE;
    pOwnerItem->fsStateOld = FALSE;
    return MRFROMSHORT(TRUE);
}

MRESULT AutoWM_MEASUREITEM(HWND hwnd)
{
    FONTMETRICS FontMetrics;
    HPS hpsListBox = WinGetPS(WinWindowFromID(hwnd, ID_AUTO_LISTBOX));

    memset(&FontMetrics, 0, sizeof(FontMetrics));
    GpiQueryFontMetrics(hpsListBox, sizeof(FontMetrics), &FontMetrics);
    WinReleasePS(hpsListBox);
    return MRFROMLONG(FontMetrics.lEmHeight + FontMetrics.lMaxAscender);
}

/* ------------------------------------------------------------ commands */

/* Start while the previous transaction is still outstanding sends nothing:
 * its completion posts the next one, since the run is no longer stopped.
 * A finished run cannot be started again. */
static void AutoStart(HWND hwnd, _AUTO_UPDATE_STATE* pAutoUpdateState)
{
    if (pAutoUpdateState->sListBoxIndex >= AUTO_TRANSACTION_COUNT) return;
    pAutoUpdateState->fStopAutoUpdate = 0;
    WinEnableWindow(WinWindowFromID(hwnd, ID_AUTO_CANCEL), FALSE);
    WinEnableWindow(WinWindowFromID(hwnd, ID_AUTO_START), FALSE);
    WinEnableWindow(WinWindowFromID(hwnd, ID_AUTO_STOP), TRUE);
    if (!pAutoUpdateState->fOutstanding) WinPostMsg(hwnd, UM_AUTO_UPDATE, MPVOID, MPVOID);
}

static void AutoStop(HWND hwnd, _AUTO_UPDATE_STATE* pAutoUpdateState)
{
    pAutoUpdateState->fStopAutoUpdate = 1;
    WinEnableWindow(WinWindowFromID(hwnd, ID_AUTO_CANCEL), TRUE);
    WinEnableWindow(WinWindowFromID(hwnd, ID_AUTO_STOP), FALSE);
    WinEnableWindow(WinWindowFromID(hwnd, ID_AUTO_START), TRUE);
}

/* Any other command ends the dialog. With a transaction outstanding the
 * server may already have applied it, so the run stops at once and the
 * dialog ends only when the reply has been handled (its balance shown in
 * the entry and the owner, or its failure shown); the library's time-out
 * bounds that wait. Until then every command is ignored. */
static void AutoEnd(HWND hwnd, _AUTO_UPDATE_STATE* pAutoUpdateState)
{
    if (!pAutoUpdateState)
    {
        WinDismissDlg(hwnd, TRUE);
        return;
    }
    pAutoUpdateState->fEnding = 1;
    pAutoUpdateState->fStopAutoUpdate = 1;
    WinEnableWindow(WinWindowFromID(hwnd, ID_AUTO_START), FALSE);
    WinEnableWindow(WinWindowFromID(hwnd, ID_AUTO_STOP), FALSE);
    WinEnableWindow(WinWindowFromID(hwnd, ID_AUTO_CANCEL), FALSE);
    AutoEndIfEnding(hwnd, pAutoUpdateState);
}

void AutoWM_COMMAND(HWND hwnd, MPARAM mp1)
{
    _AUTO_UPDATE_STATE* pAutoUpdateState = (_AUTO_UPDATE_STATE*)WinQueryWindowPtr(hwnd, QWL_USER);
    USHORT usCommand = SHORT1FROMMP(mp1);

    if (pAutoUpdateState && pAutoUpdateState->fEnding) return;
    if (pAutoUpdateState && usCommand == ID_AUTO_START)
    {
        AutoStart(hwnd, pAutoUpdateState);
        return;
    }
    if (pAutoUpdateState && usCommand == ID_AUTO_STOP)
    {
        AutoStop(hwnd, pAutoUpdateState);
        return;
    }
    AutoEnd(hwnd, pAutoUpdateState);
}

void AutoWM_DESTROY(HWND hwnd)
{
    _AUTO_UPDATE_STATE* pAutoUpdateState = (_AUTO_UPDATE_STATE*)WinQueryWindowPtr(hwnd, QWL_USER);

    if (!pAutoUpdateState) return;
    if (pAutoUpdateState->fReadOwnerAgain)
        WinPostMsg(WinQueryWindow(hwnd, QW_OWNER, FALSE), WM_COMMAND, MPFROMSHORT(IDM_READ),
                   MPFROM2SHORT(CMDSRC_MENU, FALSE));
    WinSetWindowPtr(hwnd, QWL_USER, NULL);
    free(pAutoUpdateState);
}
