/*
 * accel.cpp — accelerator tables. WinGetMsg turns a key that matches an
 * entry of the table of the frame that holds the key's window into
 * WM_COMMAND (cmd, CMDSRC_ACCELERATOR) for that frame.
 */
#include "pm/core/core.h"
#include "pm/core/handles.h"

#include <cctype>

namespace pm {
namespace {

using AccelTable = std::vector<ACCEL>;

// Built on first use, so it does not depend on the order in which static objects are set up.
HandleTable<AccelTable>& Tables() {
    static HandleTable<AccelTable> tables(kHandleAccel);
    return tables;
}

HACCEL g_queueTable = NULLHANDLE;

constexpr USHORT kModifiers = AF_SHIFT | AF_CONTROL | AF_ALT;  // the same bits as KC_*

bool Matches(const ACCEL& a, ULONG fl, USHORT ch, USHORT vk) {
    // The modifiers must agree exactly: an entry for Ctrl+S does not match Ctrl+Shift+S.
    if ((a.fs & kModifiers) != (fl & kModifiers)) return false;
    // An entry with AF_VIRTUALKEY is compared by virtual key alone, even if AF_CHAR is set too.
    if (a.fs & AF_VIRTUALKEY) return (fl & KC_VIRTUALKEY) && vk == a.key;
    // Letter case is ignored, but Shift has already been compared above. A key without a character
    // never matches here.
    if (a.fs & AF_CHAR) return ch && std::tolower(ch) == std::tolower(a.key);
    return false;
}

const ACCEL* Lookup(HACCEL haccel, ULONG fl, USHORT ch, USHORT vk) {
    const AccelTable* table = Tables().Find(haccel);
    if (!table) return nullptr;
    // The first matching entry wins, so the order of the table matters.
    for (const ACCEL& a : *table)
        if (Matches(a, fl, ch, vk)) return &a;
    return nullptr;
}

}  // namespace

bool TranslateAccel(QMSG* pqmsg) {
    if (pqmsg->msg != WM_CHAR) return false;
    ULONG fl = SHORT1FROMMP(pqmsg->mp1);
    // Only the press is translated; otherwise the release would give a second command.
    if (fl & KC_KEYUP) return false;
    USHORT ch = SHORT1FROMMP(pqmsg->mp2), vk = SHORT2FROMMP(pqmsg->mp2);
    // Searches outwards from the nearest frame, so an inner frame's table takes precedence over
    // that of a frame around it.
    for (HWND frame = NearestFrame(pqmsg->hwnd); frame;) {
        Window* pwnd = FindWindow(frame);
        const ACCEL* a = pwnd->frame->haccel ? Lookup(pwnd->frame->haccel, fl, ch, vk) : nullptr;
        if (a) {
            // The stored Qt event is found by the serial in reserved, so it must be dropped before
            // that field is cleared below. The key is now a command and is not replayed.
            ForgetRetrievedInput(pqmsg->reserved);
            pqmsg->hwnd = frame;
            pqmsg->msg = WM_COMMAND;
            pqmsg->mp1 = MPFROMSHORT(a->cmd);
            pqmsg->mp2 = MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE);
            pqmsg->reserved = 0;
            return true;
        }
        // The search goes on from the parent, since NearestFrame counts the window itself and
        // would return this frame again. It ends at a top-level frame.
        frame = pwnd->hwndParent == HWND_DESKTOP ? NULLHANDLE : NearestFrame(pwnd->hwndParent);
    }
    return false;
}

}  // namespace pm

using namespace pm;

HACCEL WinLoadAccelTable(HAB hab, HMODULE hmod, ULONG idAccelTable) {
    const PMRESOURCES* res = ProgramResources();
    if (!res || hmod != NULLHANDLE) return NULLHANDLE;
    for (ULONG i = 0; i < res->cAccel; ++i) {
        const PMACCELTEMPLATE* t = res->apAccel[i];
        if (!t || t->id != idAccelTable) continue;
        // The entries are copied, and the handle table owns the copy.
        return Tables().Add(std::make_unique<AccelTable>(t->aaccel, t->aaccel + t->cAccel));
    }
    return NULLHANDLE;
}

BOOL WinSetAccelTable(HAB hab, HACCEL haccel, HWND hwndFrame) {
    // A null haccel passes this check and takes the frame's table away.
    if (haccel && !Tables().Find(haccel)) return FALSE;
    if (!hwndFrame) {
        g_queueTable = haccel;
        return TRUE;
    }
    Window* pwnd = FindWindow(hwndFrame);
    if (!pwnd || !pwnd->frame) return FALSE;
    pwnd->frame->haccel = haccel;
    return TRUE;
}

BOOL WinDestroyAccelTable(HACCEL haccel) { return Tables().Remove(haccel) ? TRUE : FALSE; }
