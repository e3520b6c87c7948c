/*
 * server.h — server program names and the server selection dialog.
 */
#ifndef REMOTE_SERVER_H
#define REMOTE_SERVER_H

#include "pm/pm.h"

#define SERVER_TYPE_COUNT 12

/* Writes the program name of ServerType (0..11) into the 8-byte field;
 * writes nothing for any other value. */
void SetProgramName(SHORT ServerType, char* ProgramName);

/* The ServerType of a customer record dialog, held in the low 16 bits of
 * its window word QWL_USER (sign-extended to 32 bits when written). */
SHORT QueryServerType(HWND hwndCustRecord);
void SetServerType(HWND hwndCustRecord, SHORT ServerType);

MRESULT EXPENTRY SrvDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

#endif /* REMOTE_SERVER_H */
