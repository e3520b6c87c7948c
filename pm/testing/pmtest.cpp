/*
 * pmtest.cpp — the test driver: real Qt input events through the window
 * system's own road (QWindow level, so Qt itself makes double-clicks and
 * runs shortcut overrides), the queue run until idle, and the message-box
 * recorder.
 */
#include "pm/testing/pmtest.h"

#include "pm/core/core.h"
#include "pm/core/keys.h"

#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cstdlib>
#include <deque>
#include <set>

namespace pmtest {
namespace {

// Turns window handles and layer coordinates into clicks and key presses that QTest gives to the
// top-level QWindow, and pumps the message queue until it is idle. Start has to run first: it sets
// the g_hab that DispatchOne peeks with and installs the message-box and modal-dialog watchers.
// WaitIdle and RunUntil both loop over DispatchOne and RunShownHook, while Answer runs from inside
// a message box and fills g_boxes until TakeBoxes empties it. All of this state is plain globals
// without locks.
HAB g_hab = NULLHANDLE;
bool g_quitSeen = false;
bool g_recording = false;
std::vector<Box> g_boxes;
std::deque<ULONG> g_script;
std::function<ULONG(const Box&)> g_onBox;
std::set<HWND> g_answered;
struct ShownHook {
    std::string title;
    std::function<void(HWND)> fn;
};
ShownHook g_shown;

Qt::KeyboardModifiers Modifiers(ULONG fs) {
    Qt::KeyboardModifiers mods;
    if (fs & KC_SHIFT) mods |= Qt::ShiftModifier;
    if (fs & KC_CTRL) mods |= Qt::ControlModifier;
    if (fs & KC_ALT) mods |= Qt::AltModifier;
    return mods;
}

Qt::MouseButton ButtonOf(int button) {
    return button == 2 ? Qt::RightButton : button == 3 ? Qt::MiddleButton : Qt::LeftButton;
}

/* The native window of hwnd and the point (window coordinates of hwnd,
 * y up; -1 = centre) in that native window's coordinates. */
QWindow* NativeAt(HWND hwnd, int x, int y, QPoint* pos) {
    pm::Window* pwnd = pm::FindWindow(hwnd);
    QWidget* host = pm::ChildHost(hwnd);
    if (!pwnd || !host) return nullptr;
    QWidget* top = host->window();
    if (!top->isVisible()) return nullptr;
    // Any negative value, not only -1, means the centre, and each axis is decided for itself: (5,
    // -1) is column 5 at half height.
    if (x < 0) x = pwnd->cx / 2;
    if (y < 0) y = pwnd->cy / 2;
    pm::Flip f = pm::FlipOf(pwnd);
    // The layer counts y up from the bottom, Qt down from the top. With a height of 100 and no
    // offset, y 0 becomes row 99 and y 99 becomes row 0; without the -1 the lowest row would fall
    // just outside the widget.
    QPoint local(x - f.offX, f.height - 1 - (y - f.offY));
    // A frame whose client widget is hidden has no host to map from, so the point is taken in the
    // frame's own widget, flipped over the whole window height.
    if (pwnd->frame && !host->isVisible()) local = QPoint(x, pwnd->cy - 1 - y);
    QWidget* from = host->isVisible() ? host : pwnd->widget.data();
    *pos = from->mapTo(top, local);
    return top->windowHandle();
}

// The QWindow of the top-level window around hwnd, not of hwnd itself: keys sent there are passed
// on by Qt to its focus widget. Null while that window is hidden, and the callers then send
// nothing.
QWindow* NativeOf(HWND hwnd) {
    QWidget* w = pm::WidgetOf(hwnd);
    return w && w->window()->isVisible() ? w->window()->windowHandle() : nullptr;
}

bool RunShownHook();

/* A box that is not recorded stays up for the test's own input, which an
 * OnShown hook can give it. */
ULONG Answer(const pm::MessageBoxInfo& info) {
    if (!g_recording) {
        RunShownHook();
        return 0;
    }
    // insert reports FALSE for a box already in the set, so a box that the watcher asks about
    // again is neither recorded twice nor takes a second answer from the script.
    if (!g_answered.insert(info.hwndBox).second) return 0;
    Box box{info.text,
            info.caption,
            info.flStyle,
            info.hwndParent,
            info.hwndOwner,
            info.idWindow,
            BOOL(info.fOwnerDisabled ? TRUE : FALSE)};
    g_boxes.push_back(box);
    // The callback comes before the script, and a nonzero answer from it leaves the script
    // untouched for the next box. It is given the local copy, so it may call TakeBoxes itself.
    if (g_onBox)
        if (ULONG answer = g_onBox(box)) return answer;
    if (!g_script.empty()) {
        ULONG answer = g_script.front();
        g_script.pop_front();
        return answer;
    }
    return info.idFirstButton;
}

// Takes at most one message; FALSE means the queue gave none. WM_QUIT counts as a message but is
// not dispatched, only noted in g_quitSeen, which stays set until ResetQuit.
bool DispatchOne() {
    QMSG qmsg;
    if (!WinPeekMsg(g_hab, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE)) return false;
    if (qmsg.msg == WM_QUIT) {
        g_quitSeen = true;
        return true;
    }
    WinDispatchMsg(g_hab, &qmsg);
    return true;
}

/* Runs the OnShown hook if its window is up; TRUE when it ran. */
bool RunShownHook() {
    if (!g_shown.fn) return false;
    for (HWND hwnd : TopLevelWindows(g_shown.title)) {
        if (!IsVisible(hwnd)) continue;
        // The hook is taken out before it runs: fn may pump the queue and so come back here, where
        // it would otherwise run again. It also lets fn set the next hook with OnShown without
        // losing it on return.
        auto fn = std::move(g_shown.fn);
        g_shown.fn = nullptr;
        fn(hwnd);
        return true;
    }
    return false;
}

/* Sleeps until Qt has an event, the queue is woken by a post, or ms pass. */
void WaitForEvents(int ms) {
    // The timer is there to be an event: without it WaitForMoreEvents could sleep on with nothing
    // to end it.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Looks at one level only, so ChooseMenu finds the items of the pull-down itself but not those of
// its submenus.
QAction* ActionWithId(const QList<QAction*>& actions, USHORT id) {
    for (QAction* a : actions)
        if (a->data().toUInt() == id) return a;
    return nullptr;
}

}  // namespace

HAB Start() {
    if (g_hab) return g_hab;
    // Qt reads the platform name when its application object is made, so it must be in the
    // environment by then. The last argument 0 keeps a value that is already set.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        // An array, not a pointer to the literal, because mkdtemp writes the final name over the
        // X's.
        char dir[] = "/tmp/pmtest-runtime-XXXXXX";
        if (mkdtemp(dir)) setenv("XDG_RUNTIME_DIR", dir, 1);
    }
    HAB hab = WinInitialize(0);
    if (!hab) return NULLHANDLE;
    if (!pm::HasQueue() && !WinCreateMsgQueue(hab, 0)) return NULLHANDLE;
    pm::SetMessageBoxWatcher(Answer);
    pm::SetModalDialogWatcher([](HWND) { RunShownHook(); });
    // The fonts at once, as the layer used to start: many tests never show
    // a window, and in such a process that has loaded the network module
    // the address sanitizer's leak check crashed at exit in its own tracer
    // (it misreads the main thread's dynamic TLS; gcc 12 with glibc 2.36).
    pm::CheckFontsOnce();
    // Set last: after a failed start it is still null, and the next call tries again instead of
    // returning a half-made state.
    g_hab = hab;
    return hab;
}

void Click(HWND hwnd, int button, int x, int y) {
    QPoint pos;
    if (QWindow* win = NativeAt(hwnd, x, y, &pos))
        QTest::mouseClick(win, ButtonOf(button), {}, pos);
}

void DoubleClick(HWND hwnd, int button, int x, int y) {
    QPoint pos;
    if (QWindow* win = NativeAt(hwnd, x, y, &pos))
        QTest::mouseDClick(win, ButtonOf(button), {}, pos);
}

void Type(HWND hwnd, const std::string& text) {
    if (hwnd && hwnd != HWND_DESKTOP) WinSetFocus(HWND_DESKTOP, hwnd);
    // Lets Qt handle what the focus change caused before the first key is sent.
    QCoreApplication::processEvents();
    QWindow* win = NativeOf(hwnd && hwnd != HWND_DESKTOP ? hwnd : WinQueryFocus(HWND_DESKTOP));
    if (!win) return;
    for (char ch : text) QTest::keyClick(win, ch);
}

void Key(HWND hwnd, USHORT vk, ULONG fsModifiers) {
    QWindow* win = NativeOf(hwnd);
    int key = pm::QtKeyFromVk(vk);
    if (!win || !key) return;
    Qt::KeyboardModifiers mods = Modifiers(fsModifiers);
    // Qt reports Shift+Tab as Key_Backtab with Shift held, so the modifier is added even when the
    // caller left it out.
    if (key == Qt::Key_Backtab) mods |= Qt::ShiftModifier;
    QTest::keyClick(win, Qt::Key(key), mods);
}

void AltKey(HWND hwnd, char letter) {
    if (QWindow* win = NativeOf(hwnd)) QTest::keyClick(win, letter, Qt::AltModifier);
}

BOOL ChooseMenu(HWND hwndFrame, USHORT idActionBarItem, USHORT idItem) {
    HWND hwndMenu = WinWindowFromID(hwndFrame, FID_MENU);
    auto* bar = qobject_cast<QMenuBar*>(pm::WidgetOf(hwndMenu));
    QAction* top = bar ? ActionWithId(bar->actions(), idActionBarItem) : nullptr;
    if (!top || !top->isEnabled() || !bar->window()->windowHandle()) return FALSE;
    QPoint pos = bar->mapTo(bar->window(), bar->actionGeometry(top).center());
    QTest::mouseClick(bar->window()->windowHandle(), Qt::LeftButton, {}, pos);
    // The result is not needed, since the menu's visibility is tested again below.
    RunUntil([&] { return top->menu() && top->menu()->isVisible(); }, 2000);
    QMenu* menu = top->menu();
    QAction* item = menu ? ActionWithId(menu->actions(), idItem) : nullptr;
    if (!item || !item->isEnabled() || !menu->isVisible()) {
        // A pull-down left open would take the input meant for the next step of the test.
        if (menu) menu->close();
        return FALSE;
    }
    QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {},
                      menu->actionGeometry(item).center());
    // Lets the chosen command run. Its result is ignored: TRUE from ChooseMenu says that the item
    // was clicked, not that the queue became idle.
    WaitIdle(2000);
    return TRUE;
}

void CloseNative(HWND hwndFrame) {
    if (QWindow* win = NativeOf(hwndFrame)) win->close();
    QCoreApplication::processEvents();
}

namespace {
// Flips a Qt rectangle to one counted from the bottom, with the right and top edges exclusive. On
// a screen 600 high, left 50, top 100, width 300, height 200 gives xLeft 50, yBottom 300, xRight
// 350, yTop 500. It adds width and height because QRect's right() and bottom() are one less.
RECTL ScreenRectl(const QRect& rc, int cyScreen) {
    return RECTL{rc.left(), cyScreen - rc.top() - rc.height(), rc.left() + rc.width(),
                 cyScreen - rc.top()};
}
}  // namespace

BOOL NativeRects(HWND hwnd, PRECTL prclContent, PRECTL prclFrame) {
    QWindow* win = NativeOf(hwnd);
    if (!win || !win->screen()) return FALSE;
    int cyScreen = win->screen()->geometry().height();
    if (prclContent) *prclContent = ScreenRectl(win->geometry(), cyScreen);
    if (prclFrame) *prclFrame = ScreenRectl(win->frameGeometry(), cyScreen);
    return TRUE;
}

void MinimizeNative(HWND hwndFrame) {
    if (QWindow* win = NativeOf(hwndFrame)) win->showMinimized();
    QCoreApplication::processEvents();
}

BOOL WaitIdle(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        if (DispatchOne()) {
            if (g_quitSeen) return FALSE;
            continue;
        }
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        // Qt's events may have posted new messages, so an empty queue before them proves nothing;
        // it has to be empty after them too.
        if (DispatchOne()) {
            if (g_quitSeen) return FALSE;
            continue;
        }
        // A hook that ran may have caused more work, so the idle test starts over.
        if (!RunShownHook()) return TRUE;
    }
    return FALSE;
}

// Asks pred before anything else, so a condition that already holds succeeds even with ms 0.
// Unlike WaitIdle it does not stop at WM_QUIT, which only sets g_quitSeen.
BOOL RunUntil(const std::function<bool()>& pred, int ms) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (pred()) return TRUE;
        if (DispatchOne() || RunShownHook()) continue;
        if (pred()) return TRUE;  // the look at the queue ran Qt's events: a paint, say
        qint64 left = ms - clock.elapsed();
        if (left <= 0) return pred() ? TRUE : FALSE;
        WaitForEvents(int(left));
    }
}

// Keeps what SetPaintFrame returns for the destructor to put back, so nested objects must end in
// reverse order, as locals do.
PaintFrame::PaintFrame(int ms)
    : msSaved_(int(pm::SetPaintFrame(std::chrono::milliseconds(ms)).count())) {}

PaintFrame::~PaintFrame() { pm::SetPaintFrame(std::chrono::milliseconds(msSaved_)); }

void RunFor(int ms) {
    RunUntil([] { return false; }, ms);
}

BOOL QuitSeen() { return g_quitSeen ? TRUE : FALSE; }
void ResetQuit() { g_quitSeen = false; }

std::string Text(HWND hwnd) {
    LONG n = WinQueryWindowTextLength(hwnd);
    // One more than the length, for the terminator that the query writes; the resize below drops
    // it again.
    std::string s(size_t(n) + 1, '\0');
    LONG got = WinQueryWindowText(hwnd, n + 1, s.data());
    s.resize(size_t(got));
    return s;
}

BOOL IsVisible(HWND hwnd) { return WinIsWindowVisible(hwnd); }
BOOL IsEnabled(HWND hwnd) { return WinIsWindowEnabled(hwnd); }
HWND Focus() { return WinQueryFocus(HWND_DESKTOP); }

std::vector<HWND> TopLevelWindows(const std::string& title) {
    std::vector<HWND> found;
    for (HWND hwnd : pm::TopLevelOrder())
        if (title.empty() || Text(hwnd) == title) found.push_back(hwnd);
    return found;
}

// Asks for a rectangle of one pixel. A result of 0 can be black, a point outside the widget, or a
// window without one.
ULONG Pixel(HWND hwnd, int x, int y) {
    std::vector<ULONG> rgb = Pixels(hwnd, RECTL{x, y, x + 1, y + 1});
    return rgb.empty() ? 0 : rgb[0];
}

std::vector<ULONG> Pixels(HWND hwnd, const RECTL& rcl) {
    std::vector<ULONG> rgbs;
    pm::Window* pwnd = pm::FindWindow(hwnd);
    if (!pwnd || !pwnd->widget) return rgbs;
    QImage image = pwnd->widget->grab().toImage();
    pm::Flip f = pm::FlipOf(pwnd);
    // Rows run from the top down: a rectangle from (0, 0) to (2, 2) yields (0,1), (1,1), (0,0),
    // (1,0).
    for (LONG y = rcl.yTop - 1; y >= rcl.yBottom; --y)
        for (LONG x = rcl.xLeft; x < rcl.xRight; ++x) {
            int qx = int(x - f.offX), qy = int(f.height - 1 - (y - f.offY));
            // A point outside the picture still adds a 0, so the index of a pixel stays row times
            // width plus column. The mask drops the alpha byte.
            rgbs.push_back(image.rect().contains(qx, qy) ? image.pixel(qx, qy) & 0xFFFFFF : 0);
        }
    return rgbs;
}

BOOL Grab(HWND hwnd, const std::string& pngPath) {
    QWidget* w = pm::WidgetOf(hwnd);
    return w && w->grab().save(QString::fromStdString(pngPath), "PNG") ? TRUE : FALSE;
}

USHORT MenuItemAttr(HWND hwndFrame, USHORT idItem) {
    HWND hwndMenu = WinWindowFromID(hwndFrame, FID_MENU);
    MENUITEM mi{};
    if (!hwndMenu || !WinSendMsg(hwndMenu, MM_QUERYITEM, MPFROM2SHORT(idItem, TRUE), MPFROMP(&mi)))
        return 0xFFFF;
    return mi.afAttribute;
}

void RecordBoxes(BOOL fOn) { g_recording = fOn; }
void ScriptBoxAnswers(const std::vector<ULONG>& answers) {
    // Replaces what is left of an earlier script instead of adding to it.
    g_script.assign(answers.begin(), answers.end());
}
void OnBox(const std::function<ULONG(const Box&)>& fn) { g_onBox = fn; }

void OnShown(const std::string& title, const std::function<void(HWND)>& fn) {
    g_shown = {title, fn};
}

std::vector<Box> TakeBoxes() {
    std::vector<Box> boxes;
    boxes.swap(g_boxes);
    return boxes;
}

}  // namespace pmtest
