/*
 * autoupdate.h — the auto-update dialog and its cycle.
 */
#ifndef AUTOUPDATE_AUTOUPDATE_H
#define AUTOUPDATE_AUTOUPDATE_H

#include "remote/commarea.h"
#include "shell/pelmic.h"

typedef struct _AUTO_UPDATE_STATE {
    USHORT fStopAutoUpdate; /* 1 after Stop, 0 after Start */
    SHORT sListBoxIndex;    /* entry applied next; 50 when all are done */
    SHORT ServerType;       /* the owner's server program, copied at start */
    _COMMAREA CommArea;     /* the record every transaction sends */
} _AUTO_UPDATE_STATE;

MRESULT EXPENTRY AutoUpdateDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT AutoWM_INITDLG(HWND hwnd);
void AutoWM_COMMAND(HWND hwnd, MPARAM mp1);
void AutoUM_AUTO_UPDATE(HWND hwnd);
void AutoUM_NOTIFY_AUTO_UPDATE(HWND hwnd);

#endif /* AUTOUPDATE_AUTOUPDATE_H */
