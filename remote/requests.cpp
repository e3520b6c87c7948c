/*
 * requests.cpp — the four record requests of a customer record dialog.
 */
#include "remote/requests.h"

USHORT CreateCustRecord(HWND hwnd) { return 0; }
USHORT ReadCustRecord(HWND hwnd) { return 0; }
USHORT UpdateCustRecord(HWND hwnd) { return 0; }
USHORT DeleteCustRecord(HWND hwnd) { return 0; }
void SetCredentials(ZOVAPARMS* pZovaParms) {}
