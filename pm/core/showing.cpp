/*
 * showing.cpp — visibility, the stacking of top-level windows, and moving a
 * window's widget to another parent.
 */
#include "pm/core/core.h"

#include <QWindow>

#include <algorithm>

namespace pm {
namespace {

std::vector<HWND> g_topLevels;   // topmost first
std::vector<HWND> g_updatesOff;  // switched off, their widgets not told yet

}  // namespace

std::vector<HWND>& TopLevelOrder() {
    g_topLevels.erase(std::remove_if(g_topLevels.begin(), g_topLevels.end(),
                                     [](HWND h) {
                                         Window* p = FindWindow(h);
                                         return !p || p->hwndParent != HWND_DESKTOP;
                                     }),
                      g_topLevels.end());
    return g_topLevels;
}

void BringToTop(HWND hwnd) {
    auto& order = TopLevelOrder();
    order.erase(std::remove(order.begin(), order.end(), hwnd), order.end());
    order.insert(order.begin(), hwnd);
}

// An owned top-level window stays above its owner's window (a modal dialog
// above the record dialog that opened it): the window manager keeps a
// transient window above the window it belongs to.
void KeepAboveOwner(Window* pwnd) {
    QWidget* w = pwnd->widget;
    if (!w || !w->isWindow()) return;
    Window* owner = pwnd->hwndOwner != HWND_DESKTOP ? FindWindow(pwnd->hwndOwner) : nullptr;
    QWidget* ownerWindow = owner && owner->widget ? owner->widget->window() : nullptr;
    if (ownerWindow == w) ownerWindow = nullptr;
    // Only handles Qt made when showing the windows: one asked for with winId()
    // would stay native when the frame is later parked inside another window.
    QWindow* ownerHandle = ownerWindow ? ownerWindow->windowHandle() : nullptr;
    if (QWindow* handle = w->windowHandle()) handle->setTransientParent(ownerHandle);
}

void ShowWidget(Window* pwnd) {
    QWidget* w = pwnd->widget;
    if (!w) return;
    if (w->isWindow() && pwnd->frame && pwnd->frame->fMinimized) {
        pwnd->frame->fSyncingNative = true;
        w->showMinimized();
        pwnd->frame->fSyncingNative = false;
        KeepAboveOwner(pwnd);
        return;
    }
    HWND hwndActive = w->isWindow() && !w->isVisible() ? KeepsActivation(pwnd->hwnd) : NULLHANDLE;
    w->setAttribute(Qt::WA_ShowWithoutActivating, hwndActive != NULLHANDLE);
    w->show();
    KeepAboveOwner(pwnd);
    // A platform that activates every window it maps gives it back.
    if (QWidget* active = WidgetOf(hwndActive)) active->activateWindow();
}

void ReparentWidget(Window* pwnd) {
    QWidget* w = pwnd->widget;
    if (!w) return;
    if (pwnd->frame) pwnd->frame->fSyncingNative = true;
    if (pwnd->hwndParent == HWND_DESKTOP) {
        w->setParent(nullptr, pwnd->frame ? FrameWindowFlags(pwnd) : Qt::Window);
        BringToTop(pwnd->hwnd);
    } else {
        w->setParent(ChildHost(pwnd->hwndParent));
        w->setWindowState(Qt::WindowNoState);
        w->setMinimumSize(0, 0);
        w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    if (pwnd->frame) pwnd->frame->fSyncingNative = false;
    ApplyGeometry(pwnd);
    // A frame draws its own title bar only inside another window: moved to
    // or from the desktop at the same size, its controls move by that bar.
    if (pwnd->frame) LayOutChildren(pwnd);
    if (pwnd->style & WS_VISIBLE) ShowWidget(pwnd);
}

}  // namespace pm

using namespace pm;

BOOL WinShowWindow(HWND hwnd, BOOL fShow) {
    Window* pwnd = FindWindow(hwnd);
    if (!pwnd || hwnd == HWND_DESKTOP) return FALSE;
    bool was = pwnd->style & WS_VISIBLE;
    if (fShow)
        pwnd->style |= WS_VISIBLE;
    else
        pwnd->style &= ~WS_VISIBLE;
    if (fShow) {
        ShowWidget(pwnd);
        if (pwnd->hwndParent == HWND_DESKTOP) BringToTop(hwnd);
    } else if (pwnd->widget) {
        pwnd->widget->hide();
    }
    if (was != bool(fShow)) CallProc(hwnd, WM_SHOW, MPFROMSHORT(fShow ? 1 : 0), MPVOID);
    return TRUE;
}

BOOL WinIsWindowVisible(HWND hwnd) {
    if (!FindWindow(hwnd)) return FALSE;
    auto hidden = [](const Window& w) { return !(w.style & WS_VISIBLE); };
    return FindAncestor(hwnd, hidden) ? FALSE : TRUE;
}

/* Switching updates off only marks the window until something may paint:
 * a window switched off and on again within one message, as a list is
 * while an entry is replaced, costs its widget nothing but the repaint.
 * Telling Qt walks the widget and all its children, and again, with an
 * update of each, to switch them on. */
BOOL WinEnableWindowUpdate(HWND hwnd, BOOL fEnable) {
    Window* pwnd = FindWindow(hwnd);
    if (!pwnd || !pwnd->widget) return FALSE;
    if (!fEnable) {
        // Listed once until the next paint, however often it is switched.
        if (!pwnd->fUpdatesOffListed) g_updatesOff.push_back(hwnd);
        pwnd->fUpdatesOffListed = true;
        pwnd->fUpdatesOff = true;
        return TRUE;
    }
    pwnd->fUpdatesOff = false;
    if (pwnd->fUpdatesOffInQt) pwnd->widget->setUpdatesEnabled(true);
    pwnd->fUpdatesOffInQt = false;
    pwnd->widget->update();
    return TRUE;
}

void pm::ApplyUpdatesOff() {
    for (size_t i = 0; i < g_updatesOff.size(); ++i) {
        Window* pwnd = FindWindow(g_updatesOff[i]);
        if (!pwnd) continue;
        pwnd->fUpdatesOffListed = false;
        if (!pwnd->widget || !pwnd->fUpdatesOff || pwnd->fUpdatesOffInQt) continue;
        pwnd->widget->setUpdatesEnabled(false);
        pwnd->fUpdatesOffInQt = true;
    }
    g_updatesOff.clear();  // keeps its room for the next ones
}

bool pm::UpdatesOff(HWND hwnd) {
    return FindAncestor(hwnd, [](const Window& w) { return w.fUpdatesOff; }) != NULLHANDLE;
}
