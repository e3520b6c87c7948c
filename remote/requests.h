/*
 * requests.h — the four record requests of a customer record dialog, and
 * the one place where the call blocks of a request (518) and of a reply
 * collection (520) are filled.
 */
#ifndef REMOTE_REQUESTS_H
#define REMOTE_REQUESTS_H

#include "pm/pm.h"
#include "qorvelm/qorvelm.h"

USHORT CreateCustRecord(HWND hwnd);
USHORT ReadCustRecord(HWND hwnd);
USHORT UpdateCustRecord(HWND hwnd);
USHORT DeleteCustRecord(HWND hwnd);

/* Fills *pZovaParms from zero bytes for a request (call type 518): the
 * program name of ServerType, the configured credentials, the 131-byte area
 * at pCommArea, and the window and message to notify. Once the call has
 * been made, WipeCallBlock must clear it: it holds the password. */
void FillRequestBlock(ZOVAPARMS* pZovaParms, SHORT ServerType, void* pCommArea, HWND hwnd,
                      USHORT usNotifyMsg);

/* Fills *pZovaParms from zero bytes for the collection (call type 520) of a
 * reply into the 131 bytes at pReply; nothing else is filled. */
void FillCollectBlock(ZOVAPARMS* pZovaParms, void* pReply);

/* Clears a call block after its call, so that no credential stays behind. */
void WipeCallBlock(ZOVAPARMS* pZovaParms);

/* The whole-number value of a dialog's entry field as the requests convert
 * it: leading blanks and tabs skipped, an optional sign, then the digits up
 * to the first other character; an empty text gives 0. */
LONG QueryFieldValue(HWND hwnd, USHORT usID);

/* The balance that an update of the dialog's record would send: balance
 * minus debit plus credit, before it is narrowed to 16 bits. */
LONG QueryUpdatedBalance(HWND hwnd);

#endif /* REMOTE_REQUESTS_H */
