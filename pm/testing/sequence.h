/*
 * sequence.h — the message recorder of the test driver: every message any
 * window procedure is given, sent or dispatched from the queue, in order,
 * compared whole with a table of the expected sequence.
 *
 * A filtered comparison ("WM_SIZE came, then WM_SHOW") cannot see a message
 * that should not be there at all — a second WM_PAINT, a WM_SIZE echoed back
 * — and that is what a window repainting without end looks like. So the
 * recorded sequence must match the table entry for entry; an entry that may
 * or may not come is marked optional in the table, never left out of it.
 * An entry may name the parameters the message must carry too: a
 * notification with the wrong id or code is then a mismatch.
 *
 * Windows appear in the tables by name: a test names the windows it made
 * (NameWindow) at any time during the recording; a window it did not name is
 * shown as its named parent and its id ("frame/8003"), or by its handle.
 */
#ifndef PM_TESTING_SEQUENCE_H
#define PM_TESTING_SEQUENCE_H

#include "pm/pm.h"

#include <optional>
#include <string>
#include <vector>

namespace pmtest {

/* How an expected message arrives: sent (straight to the procedure, from
 * the layer or a WinSendMsg), or posted (retrieved from the queue and
 * dispatched); kOptional: it may be missing. */
enum : unsigned { kSent = 1, kPosted = 2, kOptional = 4 };

struct Expected {
    const char* window; /* a name given with NameWindow, or a fallback label */
    ULONG msg;
    unsigned fl; /* kSent or kPosted, and kOptional */
    /* When given, the message's parameters must be exactly these (a
     * notification's id and code, the control's handle); left out, any. */
    std::optional<MPARAM> mp1 = std::nullopt;
    std::optional<MPARAM> mp2 = std::nullopt;
};

struct Recorded {
    HWND hwnd;
    ULONG msg;
    MPARAM mp1, mp2;
    BOOL fPosted;
    HWND hwndParent; /* at the time it came, for the label of unnamed windows */
    USHORT id;
};

/* TRUE: starts an empty recording (and forgets the names); FALSE: stops. */
void RecordMessages(BOOL fOn = TRUE);
void NameWindow(HWND hwnd, const std::string& name);
/* The messages recorded so far, oldest first; clears them. */
std::vector<Recorded> TakeMessages();
/* Takes the recorded messages and compares them, whole, with expected: ""
 * when they match, else both sequences listed, numbered, and where the
 * longest matching beginning ends. */
std::string TakeMismatch(const std::vector<Expected>& expected);
/* A message's name (WM_SIZE) or its number. */
std::string MessageName(ULONG msg);

}  // namespace pmtest

#endif /* PM_TESTING_SEQUENCE_H */
