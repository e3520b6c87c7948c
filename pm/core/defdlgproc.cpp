/*
 * defdlgproc.cpp — the default dialog procedure: the dialog keys (Enter,
 * Esc, Tab, Backtab, arrows within a group of radio buttons), commands and
 * the system-menu Close.
 */
#include "pm/core/core.h"

#include <algorithm>
#include <cstring>

namespace pm {
namespace {

bool Usable(const Window* pwnd) {
    return pwnd && (pwnd->style & WS_VISIBLE) && !(pwnd->style & WS_DISABLED);
}

/* The direct child of the dialog that holds the focus. */
HWND FocusItem(HWND hwndDlg) { return ChildHolding(hwndDlg, WinQueryFocus(HWND_DESKTOP)); }

void MoveTab(HWND hwndDlg, int step) {
    Window* dlg = FindWindow(hwndDlg);
    const auto& kids = dlg->children;
    if (kids.empty()) return;
    long n = long(kids.size());
    auto it = std::find(kids.begin(), kids.end(), FocusItem(hwndDlg));
    long start = it == kids.end() ? (step > 0 ? -1 : 0) : long(it - kids.begin());
    for (long k = 1; k <= n; ++k) {
        long i = ((start + step * k) % n + n) % n;
        Window* c = FindWindow(kids[size_t(i)]);
        if (Usable(c) && (c->style & WS_TABSTOP)) {
            WinSetFocus(HWND_DESKTOP, c->hwnd);
            return;
        }
    }
}

/* Arrows move the focus among the usable radio buttons of the focused
 * one's group, round the end; an automatic one is clicked as well. */
bool MoveInGroup(HWND hwndDlg, int step) {
    HWND item = FocusItem(hwndDlg);
    if (!IsRadioButton(FindWindow(item))) return false;
    std::vector<HWND> radios = RadioGroupOf(item);
    long n = long(radios.size());
    long i = long(std::find(radios.begin(), radios.end(), item) - radios.begin());
    for (long k = 1; k < n; ++k) {
        Window* c = FindWindow(radios[size_t(((i + step * k) % n + n) % n)]);
        if (!Usable(c)) continue;
        HWND target = c->hwnd;
        WinSetFocus(HWND_DESKTOP, target);
        if (ButtonKind(c->style) == BS_AUTORADIOBUTTON)
            WinSendMsg(target, BM_CLICK, MPVOID, MPVOID);
        return true;
    }
    return true;
}

HWND DefaultButton(HWND hwndDlg) {
    Window* focus = FindWindow(FocusItem(hwndDlg));
    if (IsPushButton(focus)) return focus->hwnd;
    for (HWND child : FindWindow(hwndDlg)->children) {
        Window* c = FindWindow(child);
        if (IsPushButton(c) && (c->style & BS_DEFAULT)) return child;
    }
    return NULLHANDLE;
}

void PostCommand(HWND hwndDlg, USHORT id, USHORT source) {
    WinPostMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(source, FALSE));
}

bool PressDefault(HWND hwndDlg) {
    Window* button = FindWindow(DefaultButton(hwndDlg));
    if (!button) return false;
    WinSendMsg(button->hwnd, BM_CLICK, MPVOID, MPVOID);  // a disabled button ignores it
    return true;
}

bool IsDialogVk(USHORT vk) {
    switch (vk) {
    case VK_TAB:
    case VK_BACKTAB:
    case VK_ESC:
    case VK_NEWLINE:
    case VK_ENTER:
    case VK_UP:
    case VK_DOWN:
    case VK_LEFT:
    case VK_RIGHT: return true;
    default: return false;
    }
}

/* Qt's style draws the focus of a button only in a window where the focus
 * has moved by keyboard; its own Tab marks the window, our dialog keys do it
 * here, before the focus moves, so that the new focus is drawn with it. */
void MarkKeyboardFocusChange(HWND hwndDlg) {
    if (QWidget* w = WidgetOf(hwndDlg)) w->window()->setAttribute(Qt::WA_KeyboardFocusChange);
}

bool DialogKey(HWND hwndDlg, MPARAM mp1, MPARAM mp2) {
    ULONG fl = SHORT1FROMMP(mp1);
    USHORT vk = SHORT2FROMMP(mp2);
    if (!(fl & KC_VIRTUALKEY) || !IsDialogVk(vk)) return false;
    if (fl & KC_KEYUP) return true;
    if (vk != VK_ESC && vk != VK_NEWLINE && vk != VK_ENTER) MarkKeyboardFocusChange(hwndDlg);
    switch (vk) {
    case VK_TAB: MoveTab(hwndDlg, (fl & KC_SHIFT) ? -1 : +1); return true;
    case VK_BACKTAB: MoveTab(hwndDlg, -1); return true;
    case VK_ESC: PostCommand(hwndDlg, DID_CANCEL, CMDSRC_OTHER); return true;
    case VK_NEWLINE:
    case VK_ENTER: return PressDefault(hwndDlg);
    case VK_UP:
    case VK_LEFT: return MoveInGroup(hwndDlg, -1);
    default: return MoveInGroup(hwndDlg, +1);
    }
}

}  // namespace

bool IsDialogKey(HWND hwnd, MPARAM mp1, MPARAM mp2) {
    ULONG fl = SHORT1FROMMP(mp1);
    USHORT vk = SHORT2FROMMP(mp2);
    if (!(fl & KC_VIRTUALKEY)) return false;
    switch (vk) {
    case VK_TAB:
    case VK_BACKTAB:
    case VK_ESC:
    case VK_NEWLINE:
    case VK_ENTER: return true;
    case VK_UP:
    case VK_DOWN:
    case VK_LEFT:
    case VK_RIGHT: return IsRadioButton(FindWindow(hwnd));
    default: return false;
    }
}

}  // namespace pm

using namespace pm;

MRESULT WinDefDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Window* pwnd = FindWindow(hwnd);
    if (!pwnd || !pwnd->dialog) return FrameWndProc(hwnd, msg, mp1, mp2);
    // clang-format off
    switch (msg) {
    case WM_INITDLG: return MRFROMLONG(FALSE);
    case WM_COMMAND: WinDismissDlg(hwnd, SHORT1FROMMP(mp1)); return MRFROMLONG(0);
    case WM_CONTROL: return MRFROMLONG(0);
    case WM_CLOSE: PostCommand(hwnd, DID_CANCEL, CMDSRC_OTHER); return MRFROMLONG(0);
    case WM_SYSCOMMAND:
        if (SHORT1FROMMP(mp1) != SC_CLOSE) break;
        PostCommand(hwnd, DID_CANCEL, CMDSRC_OTHER);
        return MRFROMLONG(0);
    case WM_CHAR:
        if (DialogKey(hwnd, mp1, mp2)) return MRFROMLONG(TRUE);
        break;
    default: break;
    }
    // clang-format on
    return FrameWndProc(hwnd, msg, mp1, mp2);
}
