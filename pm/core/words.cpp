/*
 * words.cpp — window words, window text and presentation parameters.
 * QWL_USER keeps a whole pointer; the 32-bit accessors see its low half.
 */
#include "pm/core/core.h"

#include <algorithm>
#include <cstring>

namespace pm {
namespace {

// Reads and writes the data kept with each window: its words, text and presentation parameters.
// Fixed indexes go to named fields of the window record, and this helper maps the remaining ones
// into its extra storage. Text is not held here: the text calls pack a WNDPARAMS and let the
// window procedure answer. Setters refuse the desktop. Style and presentation parameter changes
// are stored first and then announced to the procedure.
bool WordAt(Window* pwnd, LONG index, ULONG** pp) {
    if (index < 4 || size_t(index) > pwnd->words.size()) return false;
    *pp = reinterpret_cast<ULONG*>(pwnd->words.data() + (index - 4));
    return true;
}

// The new style is in place before the message goes out, so a handler that queries it sees the new
// value. Setting an equal style sends nothing.
void SetStyle(HWND hwnd, Window* pwnd, ULONG style) {
    ULONG old = pwnd->style;
    pwnd->style = style;
    if (old != style)
        CallProc(hwnd, PMM_STYLECHANGED, MPFROMLONG(LONG(old)), MPFROMLONG(LONG(style)));
}

}  // namespace
}  // namespace pm

using namespace pm;

/* Further window words start at offset 4 (QWL_USER is offset 0). */
ULONG WinQueryWindowULong(HWND hwnd, LONG index) {
    Window* pwnd = FindWindow(hwnd);
    if (!pwnd) return 0;
    if (index == QWL_USER) return ULONG(uintptr_t(pwnd->pUser));
    if (index == QWL_STYLE) return pwnd->style;
    if (index == QWS_ID) return pwnd->id;
    ULONG* p;
    // A 0 result is ambiguous: it is a stored zero, an unknown window or a bad index.
    if (!WordAt(pwnd, index, &p)) return 0;
    ULONG v;
    std::memcpy(&v, p, 4);
    return v;
}

BOOL WinSetWindowULong(HWND hwnd, LONG index, ULONG ul) {
    Window* pwnd = FindWindow(hwnd);
    if (!pwnd || hwnd == HWND_DESKTOP) return FALSE;
    if (index == QWL_USER) {
        // Replaces the whole pointer, not just its low half: the upper bits become zero. Use
        // WinSetWindowPtr for real pointers.
        pwnd->pUser = reinterpret_cast<void*>(uintptr_t(ul));
        return TRUE;
    }
    if (index == QWL_STYLE) {
        SetStyle(hwnd, pwnd, ul);
        return TRUE;
    }
    if (index == QWS_ID) {
        pwnd->id = ul;
        return TRUE;
    }
    ULONG* p;
    if (!WordAt(pwnd, index, &p)) return FALSE;
    std::memcpy(p, &ul, 4);
    return TRUE;
}

PVOID WinQueryWindowPtr(HWND hwnd, LONG index) {
    Window* pwnd = FindWindow(hwnd);
    if (!pwnd || index != QWL_USER) return nullptr;
    return pwnd->pUser;
}

BOOL WinSetWindowPtr(HWND hwnd, LONG index, PVOID p) {
    Window* pwnd = FindWindow(hwnd);
    if (!pwnd || index != QWL_USER || hwnd == HWND_DESKTOP) return FALSE;
    pwnd->pUser = p;
    return TRUE;
}

BOOL WinSetWindowBits(HWND hwnd, LONG index, ULONG flData, ULONG flMask) {
    Window* pwnd = FindWindow(hwnd);
    if (!pwnd || hwnd == HWND_DESKTOP) return FALSE;
    ULONG old = WinQueryWindowULong(hwnd, index);
    // Bits outside the mask survive. Old 0x0F, data 0x30 and mask 0x3C give 0x03 | 0x30 = 0x33.
    // Going through the setter keeps the style notification.
    return WinSetWindowULong(hwnd, index, (old & ~flMask) | (flData & flMask));
}

BOOL WinSetWindowText(HWND hwnd, PCSZ pszText) {
    if (!FindWindow(hwnd) || hwnd == HWND_DESKTOP) return FALSE;
    WNDPARAMS wp{};
    wp.fsStatus = WPM_TEXT;
    // A null text sets an empty one. The record lives on this stack, so the handler may use it
    // only during the call.
    wp.pszText = const_cast<PSZ>(pszText ? pszText : "");
    wp.cchText = ULONG(std::strlen(wp.pszText));
    return CallProc(hwnd, WM_SETWINDOWPARAMS, MPFROMP(&wp), MPVOID) ? TRUE : FALSE;
}

LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PCH pchBuffer) {
    if (!pchBuffer || cchBufferMax <= 0) return 0;
    // Terminated before anything can fail, so the caller has a valid empty string even when 0 is
    // returned.
    pchBuffer[0] = '\0';
    if (!FindWindow(hwnd) || hwnd == HWND_DESKTOP) return 0;
    WNDPARAMS wp{};
    wp.fsStatus = WPM_TEXT;
    wp.cchText = ULONG(cchBufferMax);
    wp.pszText = pchBuffer;
    if (!CallProc(hwnd, WM_QUERYWINDOWPARAMS, MPFROMP(&wp), MPVOID)) return 0;
    // Leaves room for the terminator: a reported length of 25 with a buffer of 10 returns 9.
    return LONG(std::min<ULONG>(wp.cchText, ULONG(cchBufferMax - 1)));
}

LONG WinQueryWindowTextLength(HWND hwnd) {
    if (!FindWindow(hwnd) || hwnd == HWND_DESKTOP) return 0;
    WNDPARAMS wp{};
    wp.fsStatus = WPM_CCHTEXT;
    if (!CallProc(hwnd, WM_QUERYWINDOWPARAMS, MPFROMP(&wp), MPVOID)) return 0;
    return LONG(wp.cchText);
}

BOOL WinSetPresParam(HWND hwnd, ULONG id, ULONG cbParam, PVOID pbParam) {
    Window* pwnd = FindWindow(hwnd);
    if (!pwnd || hwnd == HWND_DESKTOP || (cbParam && !pbParam)) return FALSE;
    const BYTE* pb = static_cast<const BYTE*>(pbParam);
    // Copies the bytes, replacing an earlier value. A zero size stores an empty entry; it does not
    // remove the parameter.
    pwnd->presParams[id].assign(pb, pb + cbParam);
    CallProc(hwnd, WM_PRESPARAMCHANGED, MPFROMLONG(LONG(id)), MPVOID);
    return TRUE;
}

ULONG WinQueryPresParam(HWND hwnd, ULONG id1, ULONG id2, PULONG pulId, ULONG cbBuf, PVOID pbBuf,
                        ULONG fs) {
    Window* pwnd = FindWindow(hwnd);
    if (!pwnd) return 0;
    // id1 takes precedence over id2, and a zero id is skipped. The first one present ends the
    // search, even if its value is empty; *pulId stays untouched when neither is found.
    for (ULONG id : {id1, id2}) {
        if (!id) continue;
        auto it = pwnd->presParams.find(id);
        if (it == pwnd->presParams.end()) continue;
        ULONG n = std::min<ULONG>(cbBuf, ULONG(it->second.size()));
        if (pbBuf && n) std::memcpy(pbBuf, it->second.data(), n);
        if (pulId) *pulId = id;
        return n;
    }
    return 0;
}
