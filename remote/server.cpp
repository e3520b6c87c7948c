/*
 * server.cpp — server program names and the server selection dialog.
 */
#include "remote/server.h"

void SetProgramName(SHORT ServerType, char* ProgramName) {}

MRESULT EXPENTRY SrvDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}
