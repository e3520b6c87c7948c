/*
 * requests.cpp — the four record requests of a customer record dialog.
 *
 * Each request reads the dialog's entry fields afresh, builds a
 * communication area and a call block from zero bytes and starts the request
 * with call type 518; the reply arrives later as the request's notification
 * message to the dialog (custrecord/replies.cpp). Every text goes into its
 * field through the bounded helpers of remote/commfield.h.
 */
#include "remote/requests.h"

#include "conf/credentials.h"
#include "commarea/commarea.h"
#include "commarea/commfield.h"
#include "remote/server.h"
#include "shell/pelmic.h"

#include <cstring>
#include <string.h>

#define FIELD_BUFFER_SIZE 30 /* at most 29 characters and the zero */

/* What tells the four requests apart. */
typedef struct _REQUEST_KIND
{
    CHAR chServerState; /* request code; it also decides the byte order of sKeySize */
    USHORT usNotifyMsg; /* the notification that the reply is there */
    PCSZ pszFailure;    /* shown when the library refuses the request */
} _REQUEST_KIND;

static const _REQUEST_KIND rkCreate = {COMM_REQ_CREATE, UM_NOTIFY_CREATE,
                                       "ZOVA call failure in CreateCustRecord"};
static const _REQUEST_KIND rkRead = {COMM_REQ_READ, UM_NOTIFY_READ,
                                     "ZOVA call failure in ReadCustRecord"};
static const _REQUEST_KIND rkUpdate = {COMM_REQ_UPDATE, UM_NOTIFY_UPDATE,
                                       "ZOVA call failure in UpdateCustRecord"};
static const _REQUEST_KIND rkDelete = {COMM_REQ_DELETE, UM_NOTIFY_DELETE,
                                       "ZOVA call failure in DeleteCustRecord"};

/* --------------------------------------------------------- field helpers */

/* Reads an entry field of the dialog into szBuffer (FIELD_BUFFER_SIZE bytes). */
static void ReadField(HWND hwnd, USHORT usID, PSZ szBuffer)
{
    szBuffer[0] = '\0';
    WinQueryWindowText(WinWindowFromID(hwnd, usID), FIELD_BUFFER_SIZE, szBuffer);
}

static void UpperCase(PSZ psz)
{
    for (; *psz; psz++)
        if (*psz >= 'a' && *psz <= 'z') *psz = (CHAR)(*psz - 'a' + 'A');
}

/* Decimal text to a whole number: blanks and tabs skipped, an optional sign,
 * digits up to the first other character. The value stops growing past a
 * million, far outside anything a 16-bit field holds. */
static LONG DecimalValue(PCSZ psz)
{
    while (*psz == ' ' || *psz == '\t') psz++;
    LONG lSign = 1;
    if (*psz == '+' || *psz == '-')
    {
        if (*psz == '-') lSign = -1;
        psz++;
    }
    LONG lValue = 0;
    for (; *psz >= '0' && *psz <= '9'; psz++)
        if (lValue < 1000000) lValue = lValue * 10 + (*psz - '0');
    return lSign * lValue;
}

LONG QueryFieldValue(HWND hwnd, USHORT usID)
{
    CHAR szBuffer[FIELD_BUFFER_SIZE];
    ReadField(hwnd, usID, szBuffer);
    return DecimalValue(szBuffer);
}

LONG QueryUpdatedBalance(HWND hwnd)
{
    return QueryFieldValue(hwnd, ID_BALANCE) - QueryFieldValue(hwnd, ID_DEBIT) +
           QueryFieldValue(hwnd, ID_CREDIT);
}

/* ------------------------------------------------------ building a request */

/* Zero bytes, the request code, the request mark and the surname length in the request's
 * byte order. */
static void InitCommArea(HWND hwnd, _COMMAREA* pCommArea, const _REQUEST_KIND* pKind)
{
    TRACE("Initializing CommArea");
    memset(pCommArea, 0, sizeof(_COMMAREA));
    pCommArea->chServerState = pKind->chServerState;
    pCommArea->chReturnValue = COMM_REQUEST_MARK;
    SHORT sKeySize = (SHORT)WinQueryWindowTextLength(WinWindowFromID(hwnd, ID_SURNAME));
    CommSetKeySize(pCommArea, sKeySize, CommKeySizeOrder(pKind->chServerState));
}

static void CopySurname(HWND hwnd, _COMMAREA* pCommArea)
{
    CHAR szBuffer[FIELD_BUFFER_SIZE];
    ReadField(hwnd, ID_SURNAME, szBuffer);
    UpperCase(szBuffer);
    CommCopyZeroFilled(pCommArea->szSurname, szBuffer);
}

static void CopyField(HWND hwnd, USHORT usID, char* pchField, USHORT usWidth)
{
    CHAR szBuffer[FIELD_BUFFER_SIZE];
    ReadField(hwnd, usID, szBuffer);
    CommCopyZeroFilled(pchField, usWidth, szBuffer);
}

/* The three address lines, each in its 15-byte slot of an all-blank
 * szAddress; empty lines 2 and 3 are not read and stay blank. */
static void FillAddress(HWND hwnd, _COMMAREA* pCommArea)
{
    CHAR aszLine[3][FIELD_BUFFER_SIZE] = {"", "", ""};
    ReadField(hwnd, ID_ADDRESS1, aszLine[0]);
    if (WinQueryWindowTextLength(WinWindowFromID(hwnd, ID_ADDRESS2)) != 0)
        ReadField(hwnd, ID_ADDRESS2, aszLine[1]);
    if (WinQueryWindowTextLength(WinWindowFromID(hwnd, ID_ADDRESS3)) != 0)
        ReadField(hwnd, ID_ADDRESS3, aszLine[2]);
    CommPlaceAddress(pCommArea, aszLine[0], aszLine[1], aszLine[2]);
}

/* ------------------------------------------------------------ call blocks */

void FillRequestBlock(ZOVAPARMS* pZovaParms, SHORT ServerType, void* pCommArea, HWND hwnd,
                      USHORT usNotifyMsg)
{
    memset(pZovaParms, 0, sizeof(ZOVAPARMS));
    pZovaParms->zova_call_type = ZOVA_CALL_REQUEST;
    SetProgramName(ServerType, pZovaParms->zova_program_name);
    ConfQueryCredentials(pZovaParms->zova_userid, pZovaParms->zova_password);
    pZovaParms->zova_commarea = pCommArea;
    pZovaParms->zova_commarea_length = COMMAREA_LENGTH;
    pZovaParms->zova_extend_mode = 0;
    pZovaParms->zova_async_notify.window_handle = hwnd;
    pZovaParms->zova_message_id = (int16_t)usNotifyMsg;
}

void FillCollectBlock(ZOVAPARMS* pZovaParms, void* pReply)
{
    memset(pZovaParms, 0, sizeof(ZOVAPARMS));
    pZovaParms->zova_call_type = ZOVA_CALL_COLLECT;
    pZovaParms->zova_commarea = pReply;
    pZovaParms->zova_commarea_length = COMMAREA_LENGTH;
}

void WipeCallBlock(ZOVAPARMS* pZovaParms)
{
    explicit_bzero(pZovaParms, sizeof(ZOVAPARMS));
}

/* Builds the call block for the finished communication area and starts the
 * request; shows the request's failure text when the library refuses it. */
static USHORT StartRequest(HWND hwnd, SHORT ServerType, _COMMAREA* pCommArea,
                           const _REQUEST_KIND* pKind)
{
    USHORT fSuccess = 1;
    ZOVAPARMS ZovaParms;

    TRACE("Initializing ZovaParms");
    FillRequestBlock(&ZovaParms, ServerType, pCommArea, hwnd, pKind->usNotifyMsg);

    TRACE("Before QorExternalCall");
    USHORT usResult = QorExternalCall(&ZovaParms);
    WipeCallBlock(&ZovaParms);
    if (usResult != 0)
    {
        WinMessageBox(HWND_DESKTOP, hwnd, pKind->pszFailure, "Customer record error", 0,
                      MB_ERROR_STYLE);
        fSuccess = 0;
    }
    return fSuccess;
}

/* -------------------------------------------------------------- requests */

USHORT CreateCustRecord(HWND hwnd)
{
    _COMMAREA CommArea;
    SHORT ServerType = QueryServerType(hwnd);

    InitCommArea(hwnd, &CommArea, &rkCreate);
    CopySurname(hwnd, &CommArea);
    CopyField(hwnd, ID_FIRST_NAME, CommArea.szFirstName, sizeof(CommArea.szFirstName));
    FillAddress(hwnd, &CommArea);
    CommSetBalance(&CommArea, (SHORT)QueryFieldValue(hwnd, ID_BALANCE));
    return StartRequest(hwnd, ServerType, &CommArea, &rkCreate);
}

USHORT ReadCustRecord(HWND hwnd)
{
    _COMMAREA CommArea;
    SHORT ServerType = QueryServerType(hwnd);

    InitCommArea(hwnd, &CommArea, &rkRead);
    CopySurname(hwnd, &CommArea);
    return StartRequest(hwnd, ServerType, &CommArea, &rkRead);
}

USHORT UpdateCustRecord(HWND hwnd)
{
    _COMMAREA CommArea;
    SHORT ServerType = QueryServerType(hwnd);
    SHORT sCredit = (SHORT)QueryFieldValue(hwnd, ID_CREDIT);
    SHORT sDebit = (SHORT)QueryFieldValue(hwnd, ID_DEBIT);

    InitCommArea(hwnd, &CommArea, &rkUpdate);
    CopyField(hwnd, ID_ACCOUNT_NO, CommArea.szAccountNo, sizeof(CommArea.szAccountNo));
    CopySurname(hwnd, &CommArea);
    CopyField(hwnd, ID_FIRST_NAME, CommArea.szFirstName, sizeof(CommArea.szFirstName));
    FillAddress(hwnd, &CommArea);
    SHORT sBalance = (SHORT)QueryFieldValue(hwnd, ID_BALANCE);
    CommSetBalance(&CommArea, (SHORT)(sBalance - sDebit + sCredit));
    return StartRequest(hwnd, ServerType, &CommArea, &rkUpdate);
}

USHORT DeleteCustRecord(HWND hwnd)
{
    _COMMAREA CommArea;
    SHORT ServerType = QueryServerType(hwnd);

    InitCommArea(hwnd, &CommArea, &rkDelete);
    CopyField(hwnd, ID_ACCOUNT_NO, CommArea.szAccountNo, sizeof(CommArea.szAccountNo));
    CopySurname(hwnd, &CommArea);
    return StartRequest(hwnd, ServerType, &CommArea, &rkDelete);
}
