/*
 * commands.cpp — the commands of a customer record dialog and the
 * validation of its entry fields.
 */
#include "custrecord/custrecord.h"

void CustRecordWM_COMMAND(HWND hwnd, MPARAM mp1)
{
    switch (SHORT1FROMMP(mp1)) {
    case IDM_EXIT:
        WinDestroyWindow(hwnd);
        break;
    default:
        break;
    }
}

USHORT VerifyCustRecordField(HWND hwnd, USHORT usID)
{
    return TRUE;
}

void StripTrailingSpaces(PSZ pszString)
{
}
