/*
 * create.cpp — window classes, creation and destruction.
 *
 * A window destroyed while its procedure runs (or while Qt delivers an event
 * to its widget) loses its handle at once, but its record and widget live
 * on until nothing uses them: the graveyard is emptied only from the
 * message loop, outside every Qt event handler.
 */
#include "pm/core/core.h"
#include "pm/core/plainwidget.h"

#include <QThread>

#include <algorithm>
#include <cstring>
#include <map>

namespace pm {
namespace {

// Registers window classes and takes windows from creation to burial. CreateWindowEx links a
// record into its parent, gives it a widget and only then lets the window procedure run.
// WinDestroyWindow sends WM_DESTROY through the whole tree before TearDown removes the first
// handle, and FlushGraveyard later frees what TearDown queued. Windows keep pointers into this
// map, which stay valid because std::map does not move its entries when others are added.
std::map<std::string, WindowClass>& Classes() {
    static std::map<std::string, WindowClass> classes;
    return classes;
}

// A QPointer turns null when Qt deletes the widget first, so the later delete in FlushGraveyard
// then does nothing.
std::vector<QPointer<QWidget>> g_deadWidgets;
std::vector<std::unique_ptr<Window>> g_deadRecords;

bool RegisterClassRecord(const char* name, PFNWP pfnwp, ULONG flStyle, ULONG cbWindowData,
                         WidgetFactory factory) {
    if (!name || !*name || !pfnwp) return false;
    // Registering a name again overwrites the entry in place. Existing windows see the new class
    // data through their cls pointer, but keep the procedure and window words they got at
    // creation.
    WindowClass& cls = Classes()[name];
    cls.name = name;
    cls.pfnwp = pfnwp;
    cls.flStyle = flStyle;
    cls.cbWindowData = cbWindowData;
    cls.factory = factory;
    return true;
}

QWidget* MakeWidget(Window* pwnd, QWidget* parentWidget) {
    QWidget* widget = pwnd->cls->factory ? pwnd->cls->factory(pwnd, parentWidget)
                                         : new PlainWidget(pwnd->hwnd, parentWidget);
    if (!widget) return nullptr;
    if (!parentWidget) widget->setWindowFlag(Qt::Window, true);
    MapWidget(widget, pwnd->hwnd);
    return widget;
}

// TearDown runs parents first, so for the descendants of a destroyed window the parent is already
// gone and there is no list left to edit.
void Unlink(Window* pwnd) {
    Window* parent = FindWindow(pwnd->hwndParent);
    if (!parent) return;
    auto& kids = parent->children;
    kids.erase(std::remove(kids.begin(), kids.end(), pwnd->hwnd), kids.end());
}

// Lists a window before its children: if A has children B and C, and B has child D, the result is
// A, B, D, C. WinDestroyWindow relies on the root being first.
void CollectTree(HWND hwnd, std::vector<HWND>& tree) {
    Window* pwnd = FindWindow(hwnd);
    if (!pwnd) return;
    tree.push_back(hwnd);
    for (HWND child : std::vector<HWND>(pwnd->children)) CollectTree(child, tree);
}

// Takes only top-level windows, since an owned child goes with its parent. Each handle is looked
// up again because destroying one window can remove others, and the fDestroyStarted test ends
// cycles of owners.
void DestroyOwnedWindows(HWND hwnd) {
    for (HWND other : AllWindows()) {
        Window* pwnd = FindWindow(other);
        if (pwnd && pwnd->hwndOwner == hwnd && pwnd->hwndParent == HWND_DESKTOP &&
            !pwnd->fDestroyStarted)
            WinDestroyWindow(other);
    }
}

void TearDown(HWND hwnd, bool fRoot) {
    Window* pwnd = FindWindow(hwnd);
    if (!pwnd) return;
    QMSG qmsg{};
    qmsg.hwnd = hwnd;
    // Listeners are told while the handle can still be looked up; TakeWindow below ends that.
    NotifyAll(PMN_WINDOWDESTROYED, &qmsg);
    Unlink(pwnd);
    pwnd->fDestroying = true;
    // Only the root's widget is queued: the widgets below it were created with a parent inside it,
    // and Qt deletes children with their parent.
    if (fRoot && pwnd->widget) {
        pwnd->widget->hide();
        g_deadWidgets.push_back(pwnd->widget);
    }
    g_deadRecords.push_back(TakeWindow(hwnd));
}

}  // namespace

const WindowClass* FindClass(const char* name) {
    if (!name) return nullptr;
    auto it = Classes().find(name);
    return it == Classes().end() ? nullptr : &it->second;
}

// Skips the check in WinRegisterClass that refuses names starting with '#', so the built-in
// classes can be registered here.
bool RegisterControlClass(const char* name, PFNWP pfnDefault, WidgetFactory factory,
                          ULONG cbWindowData) {
    return RegisterClassRecord(name, pfnDefault, 0, cbWindowData, factory);
}

QWidget* ChildHost(HWND hwnd) {
    QWidget* widget = WidgetOf(hwnd);
    if (!widget) return nullptr;
    // Only direct children are searched, so the host of a nested window is not taken for this
    // one's.
    QWidget* host =
        widget->findChild<QWidget*>(QStringLiteral("pmhost"), Qt::FindDirectChildrenOnly);
    return host ? host : widget;
}

HWND CreateWindowEx(HWND hwndParent, const char* pszClass, const char* pszName, ULONG flStyle,
                    LONG x, LONG y, LONG cx, LONG cy, HWND hwndOwner, HWND hwndInsertBehind,
                    ULONG id, PVOID pCtlData, CreateExtras* extras) {
    if (!IsInitialized() || QThread::currentThread() != qApp->thread()) return NULLHANDLE;
    Window* parent = FindWindow(hwndParent);
    const WindowClass* cls = FindClass(pszClass);
    if (!parent || !cls) return NULLHANDLE;
    // An owner that does not exist is dropped; it does not make the creation fail.
    if (hwndOwner && !FindWindow(hwndOwner)) hwndOwner = NULLHANDLE;

    auto record = std::make_unique<Window>();
    Window* pwnd = record.get();
    // The record now belongs to the window table, and pwnd is only a borrowed pointer to it.
    if (!NewWindow(std::move(record))) return NULLHANDLE;
    pwnd->cls = cls;
    pwnd->pfnwp = extras && extras->pfnwpOverride ? extras->pfnwpOverride : cls->pfnwp;
    pwnd->id = id;
    pwnd->style = flStyle;
    pwnd->hwndParent = hwndParent;
    pwnd->hwndOwner = hwndOwner;
    pwnd->text = pszName ? pszName : "";
    pwnd->words.assign(cls->cbWindowData, 0);
    // The dialog and frame data are moved out, so the caller's extras no longer hold them
    // afterwards.
    if (extras) {
        pwnd->presParams = extras->presParams;
        pwnd->dialog = std::move(extras->dialog);
        pwnd->frame = std::move(extras->frame);
    }
    if (hwndParent == HWND_DESKTOP) KeepOnScreen(x, y, cx, cy);
    pwnd->x = x, pwnd->y = y, pwnd->cx = cx, pwnd->cy = cy;
    parent->children.push_back(pwnd->hwnd);
    if (hwndParent == HWND_DESKTOP) BringToTop(pwnd->hwnd);

    pwnd->widget = MakeWidget(pwnd, hwndParent == HWND_DESKTOP ? nullptr : ChildHost(hwndParent));
    if (!pwnd->widget) {
        // The procedure has not received any message yet, so the record is removed without
        // WM_DESTROY.
        TearDown(pwnd->hwnd, true);
        return NULLHANDLE;
    }
    // The handle is copied because the procedure may destroy the window; after each call below
    // pwnd is looked up afresh.
    HWND hwnd = pwnd->hwnd;
    pwnd->widget->setEnabled(!(flStyle & WS_DISABLED));
    ApplyGeometry(pwnd);
    if (hwndInsertBehind == HWND_BOTTOM) pwnd->widget->lower();

    if (!extras || extras->fSendCreate) {
        // A nonzero answer to WM_CREATE refuses the window.
        if (CallProc(hwnd, WM_CREATE, pCtlData, MPVOID)) {
            WinDestroyWindow(hwnd);
            return NULLHANDLE;
        }
    }
    pwnd = FindWindow(hwnd);
    if (!pwnd) return NULLHANDLE;
    // A window of 0 by 0 gets no WM_SIZE; one of 100 by 0 does.
    if (pwnd->cx || pwnd->cy) CallProc(hwnd, WM_SIZE, MPVOID, MPFROM2SHORT(pwnd->cx, pwnd->cy));
    pwnd = FindWindow(hwnd);
    if (!pwnd) return NULLHANDLE;
    if (pwnd->style & WS_VISIBLE) ShowWidget(pwnd);
    return hwnd;
}

void FlushGraveyard() {
    if (Application::Depth() > 0) return;
    std::vector<QPointer<QWidget>> widgets;
    // Deleting a widget can run code that queues another. The swap keeps this loop's list fixed
    // and leaves newcomers for the next flush.
    widgets.swap(g_deadWidgets);
    for (auto& w : widgets) delete w.data();
    // Records whose procedure still runs stay until it returns.
    std::erase_if(g_deadRecords, [](const std::unique_ptr<Window>& p) { return p->cInProc == 0; });
}

}  // namespace pm

using namespace pm;

BOOL WinRegisterClass(HAB hab, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle,
                      ULONG cbWindowData) {
    if (hab != kHab || !IsInitialized()) return FALSE;
    if (FailOnPurpose("WinRegisterClass")) return FALSE;
    if (pszClassName && pszClassName[0] == '#') return FALSE;  // the built-in classes stay
    return RegisterClassRecord(pszClassName, pfnWndProc, flStyle, cbWindowData, nullptr);
}

HWND WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x, LONG y,
                     LONG cx, LONG cy, HWND hwndOwner, HWND hwndInsertBehind, ULONG id,
                     PVOID pCtlData, PVOID pPresParams) {
    return CreateWindowEx(hwndParent, pszClass, pszName, flStyle, x, y, cx, cy, hwndOwner,
                          hwndInsertBehind, id, pCtlData, nullptr);
}

BOOL WinDestroyWindow(HWND hwnd) {
    Window* pwnd = FindWindow(hwnd);
    if (!pwnd || hwnd == HWND_DESKTOP) return FALSE;
    // A repeated call, for instance from a WM_DESTROY handler, succeeds without starting the
    // destruction again.
    if (pwnd->fDestroyStarted) return TRUE;
    pwnd->fDestroyStarted = true;
    DestroyOwnedWindows(hwnd);

    std::vector<HWND> tree;
    CollectTree(hwnd, tree);
    for (HWND h : tree) {
        Window* p = FindWindow(h);
        // A handler that ran earlier in this loop may have destroyed this window already.
        if (!p) continue;
        p->fDestroyStarted = true;
        CallProc(h, WM_DESTROY, MPVOID, MPVOID);
    }
    for (size_t i = 0; i < tree.size(); ++i) TearDown(tree[i], i == 0);
    return TRUE;
}

// The desktop has a record that FindWindow returns, so it has to be excluded by name.
BOOL WinIsWindow(HAB hab, HWND hwnd) {
    return hwnd != HWND_DESKTOP && FindWindow(hwnd) ? TRUE : FALSE;
}
