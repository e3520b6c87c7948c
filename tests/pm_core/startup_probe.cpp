/*
 * startup_probe.cpp — runs the start-up steps of a program in order and
 * exits with the number of the first step that failed (0: all worked).
 */
#include "pm/pm.h"

#include <cstdio>

static MRESULT EXPENTRY ProbeProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

int main() {
    HAB hab = WinInitialize(0);
    if (!hab) return 1;
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    if (!hmq) return 2;
    if (!WinRegisterClass(hab, "PROBE", ProbeProc, 0, 0)) return 3;
    ULONG fl = FCF_TITLEBAR | FCF_SYSMENU;
    HWND hwndClient = NULLHANDLE;
    HWND hwndFrame =
        WinCreateStdWindow(HWND_DESKTOP, 0, &fl, "PROBE", "probe", 0, NULLHANDLE, 1, &hwndClient);
    if (!hwndFrame) return 4;
    WinDestroyWindow(hwndFrame);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    return 0;
}
