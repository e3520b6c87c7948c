/*
 * relations.cpp — parent, owner, siblings and ids.
 */
#include "pm/core/core.h"

#include <algorithm>
#include <sys/syscall.h>
#include <unistd.h>

namespace pm {
namespace {

HWND Sibling(Window* pwnd, int step) {
    const std::vector<HWND>& kids = pwnd->hwndParent == HWND_DESKTOP
                                        ? TopLevelOrder()
                                        : FindWindow(pwnd->hwndParent)->children;
    auto it = std::find(kids.begin(), kids.end(), pwnd->hwnd);
    if (it == kids.end()) return NULLHANDLE;
    long i = long(it - kids.begin()) + step;
    return i >= 0 && i < long(kids.size()) ? kids[size_t(i)] : NULLHANDLE;
}

const std::vector<HWND>& ChildList(Window* pwnd) {
    return pwnd->hwnd == HWND_DESKTOP ? TopLevelOrder() : pwnd->children;
}

pid_t g_guiThread = 0;

}  // namespace
}  // namespace pm

using namespace pm;

HWND WinQueryWindow(HWND hwnd, LONG cmd, BOOL fLock) {
    Window* pwnd = FindWindow(hwnd);
    if (!pwnd) return NULLHANDLE;
    switch (cmd) {
    case QW_PARENT: return hwnd == HWND_DESKTOP ? NULLHANDLE : pwnd->hwndParent;
    case QW_OWNER: return pwnd->hwndOwner;
    case QW_NEXT: return hwnd == HWND_DESKTOP ? NULLHANDLE : Sibling(pwnd, +1);
    case QW_PREV: return hwnd == HWND_DESKTOP ? NULLHANDLE : Sibling(pwnd, -1);
    case QW_TOP: {
        const auto& kids = ChildList(pwnd);
        return kids.empty() ? NULLHANDLE : kids.front();
    }
    case QW_BOTTOM: {
        const auto& kids = ChildList(pwnd);
        return kids.empty() ? NULLHANDLE : kids.back();
    }
    default: return NULLHANDLE;
    }
}

HWND WinWindowFromID(HWND hwndParent, ULONG id) {
    Window* parent = FindWindow(hwndParent);
    if (!parent) return NULLHANDLE;
    for (HWND child : ChildList(parent)) {
        Window* c = FindWindow(child);
        if (c && c->id == id) return child;
    }
    return NULLHANDLE;
}

BOOL WinSetParent(HWND hwnd, HWND hwndNewParent, BOOL fRedraw) {
    Window* pwnd = FindWindow(hwnd);
    Window* parent = FindWindow(hwndNewParent);
    if (!pwnd || !parent || hwnd == HWND_DESKTOP) return FALSE;
    if (hwndNewParent == hwnd || IsDescendant(hwndNewParent, hwnd)) return FALSE;
    if (pwnd->hwndParent == hwndNewParent) return TRUE;
    if (Window* old = FindWindow(pwnd->hwndParent)) {
        auto& kids = old->children;
        kids.erase(std::remove(kids.begin(), kids.end(), hwnd), kids.end());
    }
    parent->children.push_back(hwnd);
    pwnd->hwndParent = hwndNewParent;
    ApplyPendingRestore(pwnd);
    if (hwndNewParent == HWND_DESKTOP) KeepOnScreen(pwnd->x, pwnd->y, pwnd->cx, pwnd->cy);
    ReparentWidget(pwnd);
    return TRUE;
}

BOOL WinSetOwner(HWND hwnd, HWND hwndNewOwner) {
    Window* pwnd = FindWindow(hwnd);
    if (!pwnd || hwnd == HWND_DESKTOP) return FALSE;
    if (hwndNewOwner && !FindWindow(hwndNewOwner)) return FALSE;
    pwnd->hwndOwner = hwndNewOwner;
    KeepAboveOwner(pwnd);
    return TRUE;
}

BOOL WinQueryWindowProcess(HWND hwnd, PPID ppid, PTID ptid) {
    if (!FindWindow(hwnd)) return FALSE;
    if (!g_guiThread) g_guiThread = pid_t(syscall(SYS_gettid));
    if (ppid) *ppid = PID(getpid());
    if (ptid) *ptid = TID(g_guiThread);
    return TRUE;
}
