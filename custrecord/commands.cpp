/*
 * commands.cpp — the commands of a customer record dialog and the
 * validation of its entry fields.
 *
 * A command validates the fields it needs, in a fixed order, and stops at
 * the first that fails; only then is its request started. The request
 * functions read the fields again themselves.
 */
#include "custrecord/custrecord.h"

#include "autoupdate/autoupdate.h"
#include "remote/requests.h"
#include "remote/server.h"

#include <cstring>

#define FIELD_BUFFER_SIZE 30 /* at most 29 characters and the zero */
#define BALANCE_MIN       (-32768L)
#define BALANCE_MAX       32767L

static PCSZ const pszValidationTitle = "Customer Record error";

/* Fields that create and update both need, in the order they are checked. */
static const USHORT ausRecordFields[] = {ID_SURNAME, ID_FIRST_NAME, ID_ADDRESS1, ID_BALANCE};

/* The messages of a numeric field: empty, and a character not a digit. */
typedef struct _NUMERIC_FIELD
{
    USHORT usID;
    PCSZ pszEmpty;
    PCSZ pszInvalid;
} _NUMERIC_FIELD;

static const _NUMERIC_FIELD aNumericFields[] = {
    {ID_CREDIT, "Enter a numeric credit value", "Invalid credit value entered"},
    {ID_DEBIT, "Enter a numeric debit value", "Invalid debit value entered"},
    {ID_BALANCE, "Enter a numeric balance value", "Invalid balance value entered"},
};

/* Tells the user why a field is wrong, then puts the focus where the
 * correction is to be made. */
static USHORT ReportField(HWND hwnd, PCSZ pszMessage, USHORT usFocusID)
{
    WinMessageBox(HWND_DESKTOP, hwnd, pszMessage, pszValidationTitle, 0, MB_ERROR_STYLE);
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, usFocusID));
    return FALSE;
}

static LONG FieldLength(HWND hwnd, USHORT usID)
{
    return WinQueryWindowTextLength(WinWindowFromID(hwnd, usID));
}

static USHORT VerifyNumericField(HWND hwnd, const _NUMERIC_FIELD* pField, PCSZ pszContents,
                                 SHORT sLength)
{
    if (sLength == 0) return ReportField(hwnd, pField->pszEmpty, pField->usID);
    for (SHORT sLoopIndex = 0; sLoopIndex < sLength; sLoopIndex++)
        if (pszContents[sLoopIndex] < '0' || pszContents[sLoopIndex] > '9')
            return ReportField(hwnd, pField->pszInvalid, pField->usID);
    return TRUE;
}

/* Line 1 must be there; line 3 only below a line 2. */
static USHORT VerifyAddress(HWND hwnd, SHORT sLength)
{
    if (sLength == 0) return ReportField(hwnd, "Enter an address", ID_ADDRESS1);
    if (FieldLength(hwnd, ID_ADDRESS3) != 0 && FieldLength(hwnd, ID_ADDRESS2) == 0)
        return ReportField(hwnd, "Enter an address", ID_ADDRESS2);
    return TRUE;
}

USHORT VerifyCustRecordField(HWND hwnd, USHORT usID)
{
    USHORT fFieldCorrect = TRUE;
    CHAR szFieldContents[FIELD_BUFFER_SIZE] = "";
    HWND hwndEntryField = WinWindowFromID(hwnd, usID);
    SHORT sFieldContentsLength =
        (SHORT)WinQueryWindowText(hwndEntryField, FIELD_BUFFER_SIZE, szFieldContents);

    switch (usID)
    {
    case ID_SURNAME:
        if (sFieldContentsLength == 0) fFieldCorrect = ReportField(hwnd, "Enter a surname", usID);
        break;
    case ID_FIRST_NAME:
        if (sFieldContentsLength == 0)
            fFieldCorrect = ReportField(hwnd, "Enter a first name", usID);
        break;
    case ID_ADDRESS1: fFieldCorrect = VerifyAddress(hwnd, sFieldContentsLength); break;
    default:
        for (const _NUMERIC_FIELD& field : aNumericFields)
            if (field.usID == usID)
                fFieldCorrect =
                    VerifyNumericField(hwnd, &field, szFieldContents, sFieldContentsLength);
        break;
    }
    return fFieldCorrect;
}

void StripTrailingSpaces(PSZ pszString)
{
    size_t sStrLen = strlen(pszString);
    while (sStrLen != 0 && pszString[sStrLen - 1] == ' ') pszString[--sStrLen] = '\0';
}

/* ------------------------------------------------------------- commands */

static USHORT VerifyFields(HWND hwnd, const USHORT* pausID, size_t cID)
{
    for (size_t i = 0; i < cID; i++)
        if (!VerifyCustRecordField(hwnd, pausID[i])) return FALSE;
    return TRUE;
}

static USHORT VerifyRecordFields(HWND hwnd)
{
    return VerifyFields(hwnd, ausRecordFields, sizeof(ausRecordFields) / sizeof(USHORT));
}

/* The balance travels as a 16-bit number. A balance shown from a reply may
 * be longer than the field lets a user type, and typing over one of its
 * digits keeps that length: what would leave the range is refused rather
 * than sent wrapped around. */
static USHORT VerifyBalanceRange(HWND hwnd, LONG lNewBalance)
{
    if (lNewBalance >= BALANCE_MIN && lNewBalance <= BALANCE_MAX) return TRUE;
    return ReportField(hwnd, "The new balance is outside the range -32768 to 32767", ID_BALANCE);
}

/* Credit and debit may be empty in an update; what is there must be digits. */
static USHORT VerifyAmounts(HWND hwnd)
{
    USHORT fEntryFieldOK = TRUE;
    if (FieldLength(hwnd, ID_CREDIT) != 0 && !VerifyCustRecordField(hwnd, ID_CREDIT))
        fEntryFieldOK = FALSE;
    if (fEntryFieldOK && FieldLength(hwnd, ID_DEBIT) != 0 && !VerifyCustRecordField(hwnd, ID_DEBIT))
        fEntryFieldOK = FALSE;
    return fEntryFieldOK;
}

static void CustRecordCreate(HWND hwnd)
{
    if (!VerifyRecordFields(hwnd)) return;
    if (!VerifyBalanceRange(hwnd, QueryFieldValue(hwnd, ID_BALANCE))) return;
    TRACE("About to call CreateCustRecord");
    CreateCustRecord(hwnd);
}

static void CustRecordRead(HWND hwnd)
{
    if (!VerifyCustRecordField(hwnd, ID_SURNAME)) return;
    TRACE("About to call ReadCustRecord");
    ReadCustRecord(hwnd);
}

static void CustRecordUpdate(HWND hwnd)
{
    if (!VerifyRecordFields(hwnd)) return;
    if (!VerifyAmounts(hwnd)) return;
    if (!VerifyBalanceRange(hwnd, QueryUpdatedBalance(hwnd))) return;
    TRACE("About to call UpdateCustRecord");
    UpdateCustRecord(hwnd);
}

static void CustRecordDelete(HWND hwnd)
{
    if (!VerifyCustRecordField(hwnd, ID_SURNAME)) return;
    TRACE("About to call DeleteCustRecord");
    DeleteCustRecord(hwnd);
}

static void CustRecordAutoUpdate(HWND hwnd)
{
    if (!VerifyCustRecordField(hwnd, ID_SURNAME)) return;
    WinDlgBox(HWND_DESKTOP, hwnd, AutoUpdateDlgProc, NULLHANDLE, DLG_AUTOUPDATE, NULL);
}

void CustRecordWM_COMMAND(HWND hwnd, MPARAM mp1)
{
    switch (SHORT1FROMMP(mp1))
    {
    case IDM_CREATE: CustRecordCreate(hwnd); break;
    case IDM_READ: CustRecordRead(hwnd); break;
    case IDM_UPDATE: CustRecordUpdate(hwnd); break;
    case IDM_DELETE: CustRecordDelete(hwnd); break;
    case IDM_EXIT: WinDestroyWindow(hwnd); break;
    case IDM_SERVER: WinDlgBox(HWND_DESKTOP, hwnd, SrvDlgProc, NULLHANDLE, DLG_SERVER, NULL); break;
    case ID_AUTO_UPDATE_BUTTON: CustRecordAutoUpdate(hwnd); break;
    default: break;
    }
}
