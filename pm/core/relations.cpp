/*
 * relations.cpp — parent, owner, siblings and ids; the walk up the
 * ancestors, the groups of a dialog's items and the kinds of button.
 */
#include "pm/core/core.h"

#include <algorithm>
#include <sys/syscall.h>
#include <unistd.h>

namespace pm {
namespace {

// Answers questions about the window tree by following hwndParent upwards and child lists
// sideways, and changes a window's parent or owner. The upward questions all go through
// FindAncestor, each with its own test, while dialog groups are cut out of one parent's list
// between WS_GROUP marks. Stepping through top-level windows uses TopLevelOrder instead, topmost
// first.
HWND Sibling(Window* pwnd, int step) {
    const std::vector<HWND>& kids =
        pwnd->hwndParent == HWND_DESKTOP ? TopLevelOrder() : FindWindow(pwnd->hwndParent)->children;
    auto it = std::find(kids.begin(), kids.end(), pwnd->hwnd);
    if (it == kids.end()) return NULLHANDLE;
    long i = long(it - kids.begin()) + step;
    return i >= 0 && i < long(kids.size()) ? kids[size_t(i)] : NULLHANDLE;
}

const std::vector<HWND>& ChildList(Window* pwnd) {
    return pwnd->hwnd == HWND_DESKTOP ? TopLevelOrder() : pwnd->children;
}

pid_t g_guiThread = 0;

bool StartsGroup(HWND hwnd) {
    const Window* pwnd = FindWindow(hwnd);
    return pwnd && (pwnd->style & WS_GROUP);
}

}  // namespace

// Tests hwnd itself first, then each parent in turn. The desktop ends the walk untested, and so
// does a handle FindWindow no longer finds, so pred never sees either.
HWND FindAncestor(HWND hwnd, const std::function<bool(const Window&)>& pred) {
    for (Window* pwnd = FindWindow(hwnd); pwnd && pwnd->hwnd != HWND_DESKTOP;
         pwnd = FindWindow(pwnd->hwndParent)) {
        if (pred(*pwnd)) return pwnd->hwnd;
    }
    return NULLHANDLE;
}

HWND TopLevelOf(HWND hwnd) {
    return FindAncestor(hwnd, [](const Window& w) { return w.hwndParent == HWND_DESKTOP; });
}

HWND NearestFrame(HWND hwnd) {
    return FindAncestor(hwnd, [](const Window& w) { return w.frame != nullptr; });
}

HWND DialogOf(HWND hwnd) {
    return FindAncestor(hwnd, [](const Window& w) { return w.dialog != nullptr; });
}

// Finds the window directly below hwndParent on the way up from hwnd: for a button in a dialog in
// a frame, asking with the frame gives the dialog. A direct child gives itself.
HWND ChildHolding(HWND hwndParent, HWND hwnd) {
    return FindAncestor(hwnd, [hwndParent](const Window& w) { return w.hwndParent == hwndParent; });
}

bool IsDescendant(HWND hwnd, HWND hwndAncestor) {
    return ChildHolding(hwndAncestor, hwnd) != NULLHANDLE;
}

std::vector<HWND> GroupOf(HWND hwnd) {
    const Window* pwnd = FindWindow(hwnd);
    const Window* parent = pwnd ? FindWindow(pwnd->hwndParent) : nullptr;
    if (!parent) return {};
    const auto& sib = parent->children;
    auto me = std::find(sib.begin(), sib.end(), hwnd);
    if (me == sib.end()) return {};
    // Both scans stop at WS_GROUP, but the range includes the window that starts the group and
    // excludes the one that starts the next. With siblings A, B, C, D and the style on A and D,
    // asking for C gives A, B, C; asking for D gives D alone.
    auto first = me;
    while (first != sib.begin() && !StartsGroup(*first)) --first;
    auto last = me + 1;
    while (last != sib.end() && !StartsGroup(*last)) ++last;
    return std::vector<HWND>(first, last);
}

bool IsButton(const Window* pwnd) { return pwnd && pwnd->cls && pwnd->cls->name == WC_BUTTON; }

bool IsPushButton(const Window* pwnd) {
    return IsButton(pwnd) && ButtonKind(pwnd->style) == BS_PUSHBUTTON;
}

bool IsRadioButton(const Window* pwnd) {
    if (!IsButton(pwnd)) return false;
    ULONG kind = ButtonKind(pwnd->style);
    return kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON;
}

std::vector<HWND> RadioGroupOf(HWND hwnd) {
    std::vector<HWND> group = GroupOf(hwnd);
    std::erase_if(group, [](HWND h) { return !IsRadioButton(FindWindow(h)); });
    return group;
}

}  // namespace pm

using namespace pm;

HWND WinQueryWindow(HWND hwnd, LONG cmd, BOOL fLock) {
    Window* pwnd = FindWindow(hwnd);
    if (!pwnd) return NULLHANDLE;
    switch (cmd) {
    case QW_PARENT: return hwnd == HWND_DESKTOP ? NULLHANDLE : pwnd->hwndParent;
    case QW_OWNER: return pwnd->hwndOwner;
    // Sibling searches the parent's list; the desktop has no parent, so it is answered before the
    // call.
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
    // IsDescendant does not count the window itself, hence the separate test. A window placed
    // below itself would close the parent chain into a ring, and FindAncestor could walk it
    // without end.
    if (hwndNewParent == hwnd || IsDescendant(hwndNewParent, hwnd)) return FALSE;
    if (pwnd->hwndParent == hwndNewParent) return TRUE;
    if (Window* old = FindWindow(pwnd->hwndParent)) {
        auto& kids = old->children;
        kids.erase(std::remove(kids.begin(), kids.end(), hwnd), kids.end());
    }
    parent->children.push_back(hwnd);
    // Must be set before ReparentWidget, which reads it to choose between a top-level widget and
    // one inside another window.
    pwnd->hwndParent = hwndNewParent;
    ApplyPendingRestore(pwnd);
    if (hwndNewParent == HWND_DESKTOP) KeepOnScreen(pwnd->x, pwnd->y, pwnd->cx, pwnd->cy);
    ReparentWidget(pwnd);
    return TRUE;
}

BOOL WinSetOwner(HWND hwnd, HWND hwndNewOwner) {
    Window* pwnd = FindWindow(hwnd);
    if (!pwnd || hwnd == HWND_DESKTOP) return FALSE;
    // NULLHANDLE passes and clears the owner; any other handle must be found.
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
