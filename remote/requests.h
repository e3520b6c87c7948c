/*
 * requests.h — the four record requests of a customer record dialog, and
 * the filling of a request's credentials.
 */
#ifndef REMOTE_REQUESTS_H
#define REMOTE_REQUESTS_H

#include "pm/pm.h"
#include "qorvelm/qorvelm.h"

USHORT CreateCustRecord(HWND hwnd);
USHORT ReadCustRecord(HWND hwnd);
USHORT UpdateCustRecord(HWND hwnd);
USHORT DeleteCustRecord(HWND hwnd);

/* Writes the configured user ID and password, blank-filled to 8 characters,
 * into a request block. */
void SetCredentials(ZOVAPARMS* pZovaParms);

/* The whole-number value of a dialog's entry field as the requests convert
 * it: leading blanks and tabs skipped, an optional sign, then the digits up
 * to the first other character; an empty text gives 0. */
LONG QueryFieldValue(HWND hwnd, USHORT usID);

/* The balance that an update of the dialog's record would send: balance
 * minus debit plus credit, before it is narrowed to 16 bits. */
LONG QueryUpdatedBalance(HWND hwnd);

#endif /* REMOTE_REQUESTS_H */
