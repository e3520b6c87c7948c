/*
 * autoupdate.h — the auto-update dialog and its cycle.
 *
 * The dialog (template 300) lists 50 generated credit and debit transactions
 * and applies them one at a time to its owner's record on the owner's server
 * program. autoupdate.cpp holds the dialog, autocycle.cpp the request and
 * completion of one transaction, autorand.cpp the process's pseudo-random
 * sequence.
 */
#ifndef AUTOUPDATE_AUTOUPDATE_H
#define AUTOUPDATE_AUTOUPDATE_H

#include <cstddef>

#include "commarea/commarea.h"
#include "shell/pelmic.h"

#define AUTO_TRANSACTION_COUNT 50        /* entries of the list, one transaction each */
#define AUTO_ENTRY_LENGTH      31        /* characters of one list entry */
#define AUTO_HEADING_LENGTH    99        /* characters of one heading line */
#define AUTO_BALANCE_MIN       (-32768L) /* the running balance is a 16-bit number */
#define AUTO_BALANCE_MAX       32767L

/* Character positions of the columns, in the heading lines and the entries. */
#define AUTO_COL_NUMBER  0
#define AUTO_COL_CREDIT  6
#define AUTO_COL_DEBIT   12
#define AUTO_COL_BALANCE 18
#define AUTO_COL_UPDATED 28

typedef struct _AUTO_UPDATE_STATE
{
    USHORT fStopAutoUpdate; /* 1 after Stop, 0 after Start */
    SHORT sListBoxIndex;    /* entry applied next; 50 when all are done */
    SHORT ServerType;       /* the owner's server program, copied at start */
    _COMMAREA CommArea;     /* the record every transaction sends */
    USHORT fOutstanding;    /* 1 while a request is under way and its reply not yet handled */
    SHORT sBalanceBefore;   /* running balance before the outstanding transaction, host order */
    USHORT fEnding;         /* 1 once the dialog is to end: it ends when no reply is outstanding */
    USHORT fReadOwnerAgain; /* 1 after a transaction whose outcome is unknown: the owner
                               reads its record again when the dialog ends */
} _AUTO_UPDATE_STATE;

MRESULT EXPENTRY AutoUpdateDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT AutoWM_INITDLG(HWND hwnd);
void AutoWM_COMMAND(HWND hwnd, MPARAM mp1);
MRESULT AutoWM_DRAWITEM(MPARAM mp2);
MRESULT AutoWM_MEASUREITEM(HWND hwnd);
void AutoWM_DESTROY(HWND hwnd);
void AutoUM_AUTO_UPDATE(HWND hwnd);
void AutoUM_NOTIFY_AUTO_UPDATE(HWND hwnd);

/* Puts the characters of pszText, without its terminating zero, into the
 * line of cchLine characters at position iPos; nothing goes past the line's
 * end. */
void AutoPlaceText(PSZ pszLine, size_t cchLine, size_t iPos, PCSZ pszText);

/* Halts the run: Stop disabled, Start enabled, Cancel enabled when
 * fEnableCancel (left as it is otherwise), then shows pszText under
 * pszTitle in an error box owned by the dialog. A dialog that is ending
 * keeps its buttons disabled. */
void AutoHaltRun(HWND hwnd, BOOL fEnableCancel, PCSZ pszText, PCSZ pszTitle);

/* Ends a dialog that was told to end while its transaction was outstanding,
 * once that transaction's reply has been handled. */
void AutoEndIfEnding(HWND hwnd, _AUTO_UPDATE_STATE* pAutoUpdateState);

/* The process's pseudo-random sequence, never seeded: a 32-bit linear
 * congruential generator whose state starts at 1; each draw sets
 * state = state * 214013 + 2531011 (mod 2^32) and yields bits 16 to 30 of
 * the new state, 0 to 32767. Every dialog takes 100 draws when it opens. */
SHORT AutoRandom(void);

/* For tests: starts the sequence again from state 1, as at process start, so
 * that each test sees the first dialog of a run. */
void AutoRestartSequence(void);

/* Reduces a raw draw (0..32767) to an amount of at most two digits: above
 * 9999 divided by 1000, else above 999 by 100, else above 99 by 10. */
SHORT AutoReduceAmount(SHORT sRaw);

/* For tests: the next cFailures allocations of a dialog's state fail, as
 * though the heap were exhausted. 0 (the start value) makes them succeed. */
void AutoFailStateAllocations(USHORT cFailures);

#endif /* AUTOUPDATE_AUTOUPDATE_H */
