/*
 * replies.cpp — collecting and showing the replies of the record requests.
 *
 * Each notification handler collects its reply (call type 520) into a
 * communication area of its own, tells the user when the library or the
 * server failed, and otherwise copies the reply's fields into the dialog and
 * moves the record state: "~Update", "~Delete" and "Auto update" are enabled
 * while a record is shown.
 */
#include "custrecord/custrecord.h"

#include "qorvelm/qorvelm.h"
#include "commarea/commarea.h"
#include "commarea/commfield.h"
#include "remote/requests.h"

#include <cstdio>
#include <cstring>

#define MESSAGE_BUFFER_SIZE 105 /* longest failure text: 55 + 49 and the zero */
#define UNKNOWN_BUFFER_SIZE 160 /* a call failure, a line break and pszMayHaveBeenMade */

static PCSZ const pszErrorTitle = "Customer record error";
static PCSZ const pszNoticeTitle = "Customer record information";
static PCSZ const pszMayHaveBeenMade =
    "The change may have been made: the record is read again; check it before trying again";

/* The texts of one handler. */
typedef struct _REPLY_KIND
{
    PCSZ pszCallFailure; /* the collection call failed */
    PCSZ pszRefused;     /* format of a refusal, %s the server's response */
    PCSZ pszSuccess;     /* notice after success, or null */
    USHORT fChange;      /* a change, which may have been made when its outcome is unknown */
} _REPLY_KIND;

static const _REPLY_KIND rpCreate = {"ZOVA call failure in CustRecordUM_NOTIFY_CREATE",
                                     "Customer record not created on remote system.\n%s",
                                     "Customer record created successfully on remote system", TRUE};
static const _REPLY_KIND rpRead = {"ZOVA call failure in CustRecordUM_NOTIFY_READ",
                                   "Customer record could not be read on remote system.\n%s",
                                   nullptr, FALSE};
static const _REPLY_KIND rpUpdate = {"ZOVA call failure in CustRecordUM_NOTIFY_UPDATE",
                                     "Customer record could not be updated on remote system.\n%s",
                                     "Customer record updated successfully on remote system", TRUE};
static const _REPLY_KIND rpDelete = {"ZOVA call failure in CustRecordUM_NOTIFY_DELETE",
                                     "Customer record could not be deleted on remote system.\n%s",
                                     "Customer record deleted successfully from remote system",
                                     TRUE};

/* The nine record fields in the order a delete empties them. */
static const USHORT ausRecordFields[] = {ID_SURNAME,  ID_FIRST_NAME, ID_ADDRESS1,
                                         ID_ADDRESS2, ID_ADDRESS3,   ID_ACCOUNT_NO,
                                         ID_CREDIT,   ID_DEBIT,      ID_BALANCE};

static void ShowError(HWND hwnd, PCSZ pszText)
{
    WinMessageBox(HWND_DESKTOP, hwnd, pszText, pszErrorTitle, 0, MB_ERROR_STYLE);
}

/* A change whose reply was lost may have been made: the user is told so
 * under the call failure, and the dialog then reads the record again, as
 * Read does, to show what the server holds. */
static void OutcomeUnknown(HWND hwnd, const _REPLY_KIND* pKind)
{
    CHAR szBuffer[UNKNOWN_BUFFER_SIZE];

    snprintf(szBuffer, sizeof(szBuffer), "%s\n%s", pKind->pszCallFailure, pszMayHaveBeenMade);
    ShowError(hwnd, szBuffer);
    WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(IDM_READ), MPFROM2SHORT(CMDSRC_MENU, FALSE));
}

/* Collects the reply into *pCommArea. TRUE when the server did the
 * operation; otherwise the user has been told why and nothing changes. */
static USHORT CollectReply(HWND hwnd, _COMMAREA* pCommArea, const _REPLY_KIND* pKind)
{
    ZOVAPARMS ZovaParms;
    CHAR szBuffer[MESSAGE_BUFFER_SIZE];

    memset(pCommArea, 0, sizeof(_COMMAREA));
    FillCollectBlock(&ZovaParms, pCommArea);

    TRACE("Before QorExternalCall");
    USHORT usResult = QorExternalCall(&ZovaParms);
    if (usResult == QOR_ERR_OUTCOME_UNKNOWN && pKind->fChange)
    {
        OutcomeUnknown(hwnd, pKind);
        return FALSE;
    }
    if (usResult != 0)
    {
        ShowError(hwnd, pKind->pszCallFailure);
        return FALSE;
    }
    if (CommReplyDone(pCommArea)) return TRUE;

    CHAR szResponse[RESPONSE_TEXT_MAX + 1];
    CommReadResponse(pCommArea, szResponse);
    snprintf(szBuffer, sizeof(szBuffer), pKind->pszRefused, szResponse);
    ShowError(hwnd, szBuffer);
    return FALSE;
}

static void ShowNotice(HWND hwnd, PCSZ pszText)
{
    WinMessageBox(HWND_DESKTOP, hwnd, pszText, pszNoticeTitle, 0, MB_NOTICE_STYLE);
}

static void SetFieldText(HWND hwnd, USHORT usID, PCSZ pszText)
{
    WinSetWindowText(WinWindowFromID(hwnd, usID), pszText);
}

/* Shows a text field of the reply: at most usWidth characters, ending at an
 * earlier zero byte, trailing blanks dropped unless fKeepBlanks. */
static void ShowReplyText(HWND hwnd, USHORT usID, const char* pchField, USHORT usWidth,
                          USHORT fKeepBlanks)
{
    CHAR szBuffer[MESSAGE_BUFFER_SIZE];
    CommReadText(pchField, usWidth, szBuffer, sizeof(szBuffer));
    if (!fKeepBlanks) StripTrailingSpaces(szBuffer);
    SetFieldText(hwnd, usID, szBuffer);
}

static void ShowFirstName(HWND hwnd, const _COMMAREA* pCommArea)
{
    ShowReplyText(hwnd, ID_FIRST_NAME, pCommArea->szFirstName, sizeof(pCommArea->szFirstName),
                  FALSE);
}

static void ShowAddress(HWND hwnd, const _COMMAREA* pCommArea)
{
    static const USHORT ausLine[] = {ID_ADDRESS1, ID_ADDRESS2, ID_ADDRESS3};
    for (USHORT usLine = 0; usLine < 3; usLine++)
        ShowReplyText(hwnd, ausLine[usLine], pCommArea->szAddress + usLine * ADDRESS_LINE_WIDTH,
                      ADDRESS_LINE_WIDTH, FALSE);
}

static void ShowAccountNo(HWND hwnd, const _COMMAREA* pCommArea)
{
    ShowReplyText(hwnd, ID_ACCOUNT_NO, pCommArea->szAccountNo, sizeof(pCommArea->szAccountNo),
                  TRUE);
}

/* The balance travels high-order byte first; it is shown whole, also where
 * its text is longer than the field lets a user type. */
static void ShowBalance(HWND hwnd, const _COMMAREA* pCommArea)
{
    CHAR szBuffer[MESSAGE_BUFFER_SIZE];
    snprintf(szBuffer, sizeof(szBuffer), "%d", CommQueryBalance(pCommArea));
    SetFieldText(hwnd, ID_BALANCE, szBuffer);
}

static void SetMenuItemEnabled(HWND hwndSubMenu, USHORT usItem, BOOL fEnable)
{
    WinSendMsg(hwndSubMenu, MM_SETITEMATTR, MPFROM2SHORT(usItem, TRUE),
               MPFROM2SHORT(MIA_DISABLED, fEnable ? (USHORT)~MIA_DISABLED : MIA_DISABLED));
}

/* Record shown: "~Update", "~Delete" and "Auto update" enabled; no record:
 * all three disabled. */
static void SetRecordState(HWND hwnd, BOOL fRecordShown)
{
    MENUITEM mi;
    memset(&mi, 0, sizeof(mi));
    WinSendMsg(WinWindowFromID(hwnd, FID_MENU), MM_QUERYITEM, MPFROM2SHORT(IDM_ACTIONS, TRUE),
               MPFROMP(&mi));
    SetMenuItemEnabled(mi.hwndSubMenu, IDM_UPDATE, fRecordShown);
    SetMenuItemEnabled(mi.hwndSubMenu, IDM_DELETE, fRecordShown);
    WinEnableWindow(WinWindowFromID(hwnd, ID_AUTO_UPDATE_BUTTON), fRecordShown);
}

/* ------------------------------------------------------------- handlers */

void CustRecordUM_NOTIFY_CREATE(HWND hwnd)
{
    _COMMAREA CommArea;
    if (!CollectReply(hwnd, &CommArea, &rpCreate)) return;
    ShowAccountNo(hwnd, &CommArea);
    ShowNotice(hwnd, rpCreate.pszSuccess);
    SetRecordState(hwnd, TRUE);
}

void CustRecordUM_NOTIFY_READ(HWND hwnd)
{
    _COMMAREA CommArea;
    if (!CollectReply(hwnd, &CommArea, &rpRead)) return;
    ShowReplyText(hwnd, ID_SURNAME, CommArea.szSurname, sizeof(CommArea.szSurname), FALSE);
    ShowFirstName(hwnd, &CommArea);
    ShowAddress(hwnd, &CommArea);
    ShowAccountNo(hwnd, &CommArea);
    ShowBalance(hwnd, &CommArea);
    SetRecordState(hwnd, TRUE);
}

void CustRecordUM_NOTIFY_UPDATE(HWND hwnd)
{
    _COMMAREA CommArea;
    if (!CollectReply(hwnd, &CommArea, &rpUpdate)) return;
    ShowFirstName(hwnd, &CommArea);
    ShowAddress(hwnd, &CommArea);
    ShowBalance(hwnd, &CommArea);
    SetFieldText(hwnd, ID_CREDIT, "");
    SetFieldText(hwnd, ID_DEBIT, "");
    ShowNotice(hwnd, rpUpdate.pszSuccess);
    SetRecordState(hwnd, TRUE);
}

void CustRecordUM_NOTIFY_DELETE(HWND hwnd)
{
    _COMMAREA CommArea;
    if (!CollectReply(hwnd, &CommArea, &rpDelete)) return;
    ShowNotice(hwnd, rpDelete.pszSuccess);
    SetRecordState(hwnd, FALSE);
    for (USHORT usID : ausRecordFields) SetFieldText(hwnd, usID, "");
}
