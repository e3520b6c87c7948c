/*
 * custrecord.h — the customer record dialog: window procedure, commands,
 * field validation and reply handlers.
 */
#ifndef CUSTRECORD_CUSTRECORD_H
#define CUSTRECORD_CUSTRECORD_H

#include "shell/pelmic.h"

MRESULT EXPENTRY CustRecordDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT CustRecordWM_INITDLG(HWND hwnd);

/* Commands and validation */
void CustRecordWM_COMMAND(HWND hwnd, MPARAM mp1);
USHORT VerifyCustRecordField(HWND hwnd, USHORT usID);
void StripTrailingSpaces(PSZ pszString);

/* Reply handlers */
void CustRecordUM_NOTIFY_CREATE(HWND hwnd);
void CustRecordUM_NOTIFY_READ(HWND hwnd);
void CustRecordUM_NOTIFY_UPDATE(HWND hwnd);
void CustRecordUM_NOTIFY_DELETE(HWND hwnd);

#endif /* CUSTRECORD_CUSTRECORD_H */
