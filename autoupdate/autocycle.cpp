/*
 * autocycle.cpp — one transaction of an auto-update run: applying the next
 * entry's amounts and sending the record (UM_AUTO_UPDATE), and collecting and
 * showing its reply (UM_NOTIFY_AUTO_UPDATE), which posts the next one while
 * the run goes on.
 */
#include "autoupdate/autoupdate.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qorvelm/qorvelm.h"
#include "commarea/commfield.h"
#include "remote/requests.h"
#include "remote/server.h"

#define AUTO_CYCLE_BUFFER 200 /* entry texts and composed messages */

static _AUTO_UPDATE_STATE* QueryAutoUpdateState(HWND hwnd)
{
    return (_AUTO_UPDATE_STATE*)WinQueryWindowPtr(hwnd, QWL_USER);
}

static void QueryEntry(HWND hwnd, SHORT sIndex, PSZ pszEntry)
{
    pszEntry[0] = '\0';
    WinSendMsg(WinWindowFromID(hwnd, ID_AUTO_LISTBOX), LM_QUERYITEMTEXT,
               MPFROM2SHORT(sIndex, AUTO_CYCLE_BUFFER), MPFROMP(pszEntry));
}

/* A failed transaction leaves the running balance as it was before it, in
 * host order, so that Start applies the entry's amounts once again. */
static void TakeBackTransaction(_AUTO_UPDATE_STATE* pAutoUpdateState)
{
    pAutoUpdateState->CommArea.sBalance = pAutoUpdateState->sBalanceBefore;
    pAutoUpdateState->fOutstanding = 0;
}

static void CallFailure(HWND hwnd, _AUTO_UPDATE_STATE* pAutoUpdateState, PCSZ pszText)
{
    TakeBackTransaction(pAutoUpdateState);
    AutoHaltRun(hwnd, TRUE, pszText, "Customer record error");
}

/* A transaction whose reply was lost may have been applied: the running
 * balance is no longer known, so the run stops for good (Start stays
 * disabled), the box says so, and the owner reads the record again once the
 * dialog ends. */
static void OutcomeUnknown(HWND hwnd, _AUTO_UPDATE_STATE* pAutoUpdateState)
{
    TakeBackTransaction(pAutoUpdateState);
    pAutoUpdateState->fReadOwnerAgain = 1;
    WinEnableWindow(WinWindowFromID(hwnd, ID_AUTO_STOP), FALSE);
    WinEnableWindow(WinWindowFromID(hwnd, ID_AUTO_START), FALSE);
    if (!pAutoUpdateState->fEnding) WinEnableWindow(WinWindowFromID(hwnd, ID_AUTO_CANCEL), TRUE);
    WinMessageBox(HWND_DESKTOP, hwnd,
                  "ZOVA call failure in AutoUM_NOTIFY_AUTO_UPDATE\n"
                  "The update may have been made: the run has stopped, and the record is read "
                  "again when this dialog ends",
                  "Customer record error", 0, MB_ERROR_STYLE);
}

/* ---------------------------------------------- applying a transaction */

void AutoUM_AUTO_UPDATE(HWND hwnd)
{
    _AUTO_UPDATE_STATE* pAutoUpdateState = QueryAutoUpdateState(hwnd);
    CHAR szBuffer[AUTO_CYCLE_BUFFER];
    ZOVAPARMS ZovaParms;

    /* One transaction at a time: the area is the outstanding request's; an
     * ending dialog starts none. */
    if (!pAutoUpdateState || pAutoUpdateState->fOutstanding || pAutoUpdateState->fEnding) return;
    if (pAutoUpdateState->sListBoxIndex >= AUTO_TRANSACTION_COUNT) return;

    QueryEntry(hwnd, pAutoUpdateState->sListBoxIndex, szBuffer);
    SHORT sCredit = (SHORT)atoi(szBuffer + AUTO_COL_CREDIT);
    SHORT sDebit = (SHORT)atoi(szBuffer + AUTO_COL_DEBIT);
    LONG lBalance = (LONG)pAutoUpdateState->CommArea.sBalance + sCredit - sDebit;
    if (lBalance < AUTO_BALANCE_MIN || lBalance > AUTO_BALANCE_MAX)
    {
        AutoHaltRun(hwnd, TRUE, "The balance would leave the range -32768 to 32767",
                    "Customer record auto update error");
        return;
    }
    pAutoUpdateState->sBalanceBefore = pAutoUpdateState->CommArea.sBalance;
    CommSetBalance(&pAutoUpdateState->CommArea, (SHORT)lBalance);

    TRACE("Initializing ZovaParms");
    FillRequestBlock(&ZovaParms, pAutoUpdateState->ServerType, &pAutoUpdateState->CommArea, hwnd,
                     UM_NOTIFY_AUTO_UPDATE);

    TRACE("Before QorExternalCall");
    USHORT usResult = QorExternalCall(&ZovaParms);
    WipeCallBlock(&ZovaParms);
    if (usResult != 0)
    {
        CallFailure(hwnd, pAutoUpdateState, "ZOVA call failure in AutoUM_AUTO_UPDATE");
        return;
    }
    pAutoUpdateState->fOutstanding = 1;
}

/* ------------------------------------------------- handling the reply */

static void Refused(HWND hwnd, _AUTO_UPDATE_STATE* pAutoUpdateState, _COMMAREA* pReply)
{
    CHAR szBuffer[AUTO_CYCLE_BUFFER];

    pReply->szResponse[RESPONSE_TEXT_MAX] = '\0';
    snprintf(szBuffer, sizeof(szBuffer),
             "Customer record could not be auto updated on remote system.\n%s", pReply->szResponse);
    TakeBackTransaction(pAutoUpdateState);
    AutoHaltRun(hwnd, FALSE, szBuffer, "Customer record auto update error");
}

/* The confirmed entry gets its balance and "Yes", is marked and brought into
 * view as the fourth visible entry; the list redraws once for all of it. */
static void MarkConfirmed(HWND hwnd, SHORT sIndex, PCSZ pszBalance)
{
    HWND hwndListBox = WinWindowFromID(hwnd, ID_AUTO_LISTBOX);
    CHAR szListBoxEntry[AUTO_CYCLE_BUFFER];

    QueryEntry(hwnd, sIndex, szListBoxEntry);
    AutoPlaceText(szListBoxEntry, AUTO_COL_UPDATED, AUTO_COL_BALANCE, pszBalance);
    memcpy(szListBoxEntry + AUTO_COL_UPDATED, "Yes", sizeof("Yes"));

    WinEnableWindowUpdate(hwndListBox, FALSE);
    WinSendMsg(hwndListBox, LM_DELETEITEM, MPFROMSHORT(sIndex), MPVOID);
    WinSendMsg(hwndListBox, LM_INSERTITEM, MPFROMSHORT(sIndex), MPFROMP(szListBoxEntry));
    WinSendMsg(hwndListBox, LM_SETITEMHANDLE, MPFROMSHORT(sIndex), MPFROMLONG(1));
    if (sIndex > 3) WinSendMsg(hwndListBox, LM_SETTOPINDEX, MPFROMSHORT(sIndex - 3), MPVOID);
    WinEnableWindowUpdate(hwndListBox, TRUE);
}

static void Confirmed(HWND hwnd, HWND hwndOwner, _AUTO_UPDATE_STATE* pAutoUpdateState)
{
    CHAR szBuffer[AUTO_CYCLE_BUFFER];
    SHORT sBalance = CommQueryBalance(&pAutoUpdateState->CommArea);

    pAutoUpdateState->CommArea.sBalance = sBalance;
    pAutoUpdateState->fOutstanding = 0;
    snprintf(szBuffer, sizeof(szBuffer), "%d", (int)sBalance);
    WinSetWindowText(WinWindowFromID(hwndOwner, ID_BALANCE), szBuffer);
    MarkConfirmed(hwnd, pAutoUpdateState->sListBoxIndex, szBuffer);

    pAutoUpdateState->sListBoxIndex++;
    if (pAutoUpdateState->sListBoxIndex >= AUTO_TRANSACTION_COUNT)
    {
        WinEnableWindow(WinWindowFromID(hwnd, ID_AUTO_STOP), FALSE);
        WinEnableWindow(WinWindowFromID(hwnd, ID_AUTO_START), FALSE);
        WinEnableWindow(WinWindowFromID(hwnd, ID_AUTO_CANCEL), TRUE);
        return;
    }
    if (pAutoUpdateState->fStopAutoUpdate == 0) WinPostMsg(hwnd, UM_AUTO_UPDATE, MPVOID, MPVOID);
}

void AutoUM_NOTIFY_AUTO_UPDATE(HWND hwnd)
{
    HWND hwndOwner = WinQueryWindow(hwnd, QW_OWNER, FALSE);
    _AUTO_UPDATE_STATE* pAutoUpdateState = QueryAutoUpdateState(hwnd);
    ZOVAPARMS ZovaParms;
    _COMMAREA CommArea;

    /* A notification with no request under way has no reply to collect. */
    if (!pAutoUpdateState || !pAutoUpdateState->fOutstanding) return;

    FillCollectBlock(&ZovaParms, &CommArea);

    TRACE("Before QorExternalCall");
    USHORT usResult = QorExternalCall(&ZovaParms);
    if (usResult == QOR_ERR_OUTCOME_UNKNOWN)
        OutcomeUnknown(hwnd, pAutoUpdateState);
    else if (usResult != 0)
        CallFailure(hwnd, pAutoUpdateState, "ZOVA call failure in AutoUM_NOTIFY_AUTO_UPDATE");
    else if (CommArea.chReturnValue == COMM_VERDICT_REFUSED)
        Refused(hwnd, pAutoUpdateState, &CommArea);
    else
        Confirmed(hwnd, hwndOwner, pAutoUpdateState);
    AutoEndIfEnding(hwnd, pAutoUpdateState);
}
