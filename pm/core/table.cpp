/*
 * table.cpp — the window table: the records of live windows in the handle
 * table (pm/core/handles.h), and the map from widgets to windows.
 */
#include "pm/core/core.h"
#include "pm/core/handles.h"

namespace pm {
namespace {

// Owns the window records and turns handles and widgets into them. NewWindow hands a record to the
// table and TakeWindow gives its ownership back; in between, lookups lend plain pointers. The
// desktop is a static record outside the table, and a property on each mapped widget leads back to
// its handle.
HandleTable<Window>& Windows() {
    static HandleTable<Window> table(kHandleWindow);
    return table;
}

Window g_desktop;

const char* kHwndProperty = "pmhwnd";

}  // namespace

Window::Window() = default;
Window::~Window() = default;

HWND NewWindow(std::unique_ptr<Window> pwnd) {
    Window* record = pwnd.get();
    HWND hwnd = Windows().Add(std::move(pwnd));
    if (hwnd) record->hwnd = hwnd;
    return hwnd;
}

std::unique_ptr<Window> TakeWindow(HWND hwnd) { return Windows().Take(hwnd); }

// Unlike FindWindow, still true for a record marked fDestroying, until it is taken out.
bool IsLiveHandle(HWND hwnd) { return hwnd == HWND_DESKTOP || Windows().Find(hwnd); }

// Refilled on each call, so the size follows the screen and a changed style does not last.
Window* Desktop() {
    g_desktop.hwnd = HWND_DESKTOP;
    g_desktop.style = WS_VISIBLE;
    g_desktop.cx = IsInitialized() ? ScreenWidth() : 0;
    g_desktop.cy = IsInitialized() ? ScreenHeight() : 0;
    return &g_desktop;
}

Window* FindWindow(HWND hwnd) {
    if (hwnd == HWND_DESKTOP) return Desktop();
    Window* pwnd = Windows().Find(hwnd);
    return pwnd && !pwnd->fDestroying ? pwnd : nullptr;
}

std::vector<HWND> AllWindows() { return Windows().Handles(); }

QWidget* WidgetOf(HWND hwnd) {
    Window* pwnd = FindWindow(hwnd);
    return pwnd ? pwnd->widget.data() : nullptr;
}

void MapWidget(QWidget* widget, HWND hwnd) {
    widget->setProperty(kHwndProperty, QVariant::fromValue<uint>(hwnd));
}

HWND WindowFromWidget(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        QVariant v = w->property(kHwndProperty);
        if (v.isValid()) {
            // The nearest mapped widget decides: if its window is gone, the search does not climb
            // on to an ancestor's.
            HWND hwnd = v.toUInt();
            return FindWindow(hwnd) ? hwnd : NULLHANDLE;
        }
        if (w->isWindow()) break;  // Qt's own popups and dialogs are not ours
    }
    return NULLHANDLE;
}

}  // namespace pm
