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

MRESULT EXPENTRY SrvDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

#endif /* REMOTE_SERVER_H */
