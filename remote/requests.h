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

#endif /* REMOTE_REQUESTS_H */
