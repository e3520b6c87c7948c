/*
 * defwndproc.cpp — the default window procedure: text, close, and input
 * given back to Qt.
 */
#include "pm/core/core.h"

#include <algorithm>
#include <cstring>

namespace pm {
namespace {

// Handles what a window procedure leaves to the default: text lives in the window record, WM_CLOSE
// becomes a posted WM_QUIT, and mouse input goes to ReplayInput. Keys take a longer path through
// CharDefault, which tries the dialog, then Qt, then the owner.
bool IsInputMessage(ULONG msg) {
    return msg == WM_CHAR || (msg >= WM_MOUSEMOVE && msg <= WM_BUTTON3DBLCLK);
}

// A null text clears the stored one. Only a window with frame data passes its text on as the
// widget's title.
MRESULT SetParams(Window* pwnd, const WNDPARAMS* pwp) {
    if (!pwp) return MRFROMLONG(FALSE);
    if (pwp->fsStatus & WPM_TEXT) {
        pwnd->text = pwp->pszText ? std::string(pwp->pszText) : std::string();
        if (pwnd->widget && pwnd->frame) {
            pwnd->widget->setWindowTitle(QString::fromLatin1(pwnd->text.c_str()));
            pwnd->widget->update();
        }
    }
    return MRFROMLONG(TRUE);
}

MRESULT QueryParams(Window* pwnd, WNDPARAMS* pwp) {
    if (!pwp) return MRFROMLONG(FALSE);
    if (pwp->fsStatus & WPM_CCHTEXT) pwp->cchText = ULONG(pwnd->text.size());
    if ((pwp->fsStatus & WPM_TEXT) && pwp->pszText && pwp->cchText > 0) {
        // With WPM_TEXT alone, cchText comes in as the buffer size and goes out as the length
        // copied: "Hello" with cchText 4 yields "Hel", a terminating zero and cchText 3.
        size_t n = std::min<size_t>(pwnd->text.size(), pwp->cchText - 1);
        std::memcpy(pwp->pszText, pwnd->text.data(), n);
        pwp->pszText[n] = '\0';
        pwp->cchText = ULONG(n);
    }
    return MRFROMLONG(TRUE);
}

/* A key no one used climbs to the owner, as in the classic system. */
MRESULT CharDefault(HWND hwnd, Window* pwnd, MPARAM mp1, MPARAM mp2) {
    HWND dialog = DialogOf(hwnd);
    // The test against hwnd keeps a dialog from sending the key to itself without end.
    if (dialog && dialog != hwnd && IsDialogKey(hwnd, mp1, mp2))
        return WinSendMsg(dialog, WM_CHAR, mp1, mp2);
    if (ReplayInput(hwnd)) return MRFROMLONG(TRUE);
    // Key releases stop here; only presses climb to the owner, and a frame window does not pass
    // them on.
    if (SHORT1FROMMP(mp1) & KC_KEYUP) return MRFROMLONG(FALSE);
    HWND owner = pwnd->hwndOwner;
    if (owner && owner != HWND_DESKTOP && FindWindow(owner) && !pwnd->frame)
        return WinSendMsg(owner, WM_CHAR, mp1, mp2);
    return MRFROMLONG(FALSE);
}

}  // namespace
}  // namespace pm

using namespace pm;

MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Window* pwnd = FindWindow(hwnd);
    if (!pwnd) return MRFROMLONG(0);
    // clang-format off
    switch (msg) {
    case WM_CLOSE: WinPostMsg(hwnd, WM_QUIT, MPVOID, MPVOID); return MRFROMLONG(0);
    case WM_SETWINDOWPARAMS: return SetParams(pwnd, static_cast<const WNDPARAMS*>(mp1));
    case WM_QUERYWINDOWPARAMS: return QueryParams(pwnd, static_cast<WNDPARAMS*>(mp1));
    case WM_CHAR: return CharDefault(hwnd, pwnd, mp1, mp2);
    default: break;
    }
    // clang-format on
    if (IsInputMessage(msg)) return MRFROMLONG(ReplayInput(hwnd) ? TRUE : FALSE);
    return MRFROMLONG(0);
}
