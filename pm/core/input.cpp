/*
 * input.cpp — input through the queue.
 *
 * QApplication::notify() runs before Qt's click-to-focus, so mouse-button
 * and key events for enabled widgets of our windows are taken here and put
 * in the queue; when their message is dispatched, the default processing
 * gives the same event back to Qt as a spontaneous event. Qt's own popups,
 * anything during a replay and anything while a Qt-internal loop runs
 * (QMenu::exec) go straight to Qt.
 */
#include "pm/core/core.h"
#include "pm/core/keys.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QThread>

#include <map>

namespace pm {
namespace {

// Counts the notify() calls now on the stack; Depth() reports it, and it exceeds 1 when handling
// one event delivers another.
int g_depth = 0;
// While set, notify() passes events on to Qt instead of queueing them, or a replayed click would
// land in the queue again. A nested retrieving loop clears it through LoopScope and puts it back
// on leaving.
bool g_replaying = false;

// An input event whose message WinGetMsg or WinPeekMsg has handed out, kept for a replay. The
// target turns null by itself when its widget is destroyed.
struct Retrieved {
    std::unique_ptr<QEvent> event;
    QPointer<QWidget> target;
    bool fReplayed = false;
};
// Keyed by the serial that travels in QMSG.reserved. Serials count up, so begin() is the oldest
// entry until the counter wraps.
std::map<ULONG, Retrieved> g_retrieved;

bool IsQueuedType(QEvent::Type t) {
    return t == QEvent::MouseButtonPress || t == QEvent::MouseButtonRelease ||
           t == QEvent::MouseButtonDblClick || t == QEvent::KeyPress || t == QEvent::KeyRelease;
}

// Queued only while other input waits, and then silently, so that a mouse move cannot overtake the
// press before it.
bool IsOrderingType(QEvent::Type t) {
    return t == QEvent::MouseMove || t == QEvent::ContextMenu || t == QEvent::InputMethod;
}

// QEventLoop::exec raises the thread's loop level, so a level other than the one LoopScope
// recorded means that a loop of Qt's own is running.
bool QueueIsListening() {
    return HasQueue() && QThread::currentThread()->loopLevel() == QueueLoopLevel() &&
           !QApplication::activePopupWidget();
}

bool TryQueue(QWidget* widget, QEvent* event, bool fSilent) {
    if (!event->spontaneous() || !QueueIsListening()) return false;
    if (!widget->isEnabled() || !WindowFromWidget(widget)) return false;
    // The caller owns the event and may destroy it once notify() returns, so the queue needs its
    // own copy.
    EnqueueInput(std::unique_ptr<QEvent>(event->clone()), widget, fSilent);
    event->accept();
    return true;
}

/* The layer never closes its own windows through Qt, so every close of a
 * frame's native window comes from the window manager (or QWindow::close,
 * which Qt does not mark spontaneous): it is the system menu's Close. */
bool CloseToSysCommand(QWidget* widget, QEvent* event) {
    if (!widget->isWindow()) return false;
    HWND hwnd = WindowFromWidget(widget);
    Window* pwnd = FindWindow(hwnd);
    if (!pwnd || !pwnd->frame) return false;
    // Posted, not sent, so the request waits its turn in the queue. Ignoring the event below keeps
    // Qt from closing the window meanwhile.
    WinPostMsg(hwnd, WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE), MPFROM2SHORT(CMDSRC_MENU, TRUE));
    event->ignore();
    return true;
}

ULONG KeyFlags(Qt::KeyboardModifiers mods) {
    ULONG fl = 0;
    if (mods & Qt::ShiftModifier) fl |= KC_SHIFT;
    if (mods & Qt::ControlModifier) fl |= KC_CTRL;
    if (mods & Qt::AltModifier) fl |= KC_ALT;
    return fl;
}

void KeyMessage(const QKeyEvent* ke, QMSG* pqmsg) {
    ULONG fl = KeyFlags(ke->modifiers()) | KC_SCANCODE;
    if (ke->type() == QEvent::KeyRelease) fl |= KC_KEYUP;
    USHORT vk = VkFromQtKey(ke->key());
    if (vk) fl |= KC_VIRTUALKEY;
    USHORT ch = 0;
    QString text = ke->text();
    // Ctrl+A usually brings the control character 0x01 as its text, which is refused here; the
    // branch on the key code then yields 'a', or 'A' with Shift.
    if (!text.isEmpty() && text[0].unicode() >= 0x20 && text[0].unicode() != 0x7F)
        ch = text[0].unicode();
    else if (ke->key() >= Qt::Key_A && ke->key() <= Qt::Key_Z)
        ch = USHORT((ke->modifiers() & Qt::ShiftModifier ? 'A' : 'a') + (ke->key() - Qt::Key_A));
    // With Ctrl or Alt down the character still goes into mp2, but without KC_CHAR it does not
    // count as typed text.
    if (ch && !(fl & (KC_CTRL | KC_ALT))) fl |= KC_CHAR;
    if (vk == VK_SPACE) ch = ' ';
    ULONG scan = ke->nativeScanCode() & 0xFF;
    pqmsg->msg = WM_CHAR;
    // Flags fill the low 16 bits, a repeat count of 1 the next byte and the scan code the top
    // byte, hence its mask to 8 bits.
    pqmsg->mp1 = MPARAM(uintptr_t(fl | (1u << 16) | (scan << 24)));
    pqmsg->mp2 = MPFROM2SHORT(ch, vk);
}

bool MouseMessage(const QMouseEvent* me, QWidget* target, HWND hwnd, QMSG* pqmsg) {
    int button;
    switch (me->button()) {
    case Qt::LeftButton: button = 0; break;
    case Qt::RightButton: button = 1; break;
    case Qt::MiddleButton: button = 2; break;
    default: return false;
    }
    int kind = me->type() == QEvent::MouseButtonPress     ? 0
               : me->type() == QEvent::MouseButtonRelease ? 1
                                                          : 2;
    QPoint global = target->mapToGlobal(me->position().toPoint());
    POINTL ptl = WindowPointFromGlobal(hwnd, global);
    // Relies on each button's down, up and double-click messages being consecutive: releasing the
    // right button gives 1 * 3 + 1, so WM_BUTTON1DOWN + 4.
    pqmsg->msg = ULONG(WM_BUTTON1DOWN + button * 3 + kind);
    pqmsg->mp1 = MPFROM2SHORT(SHORT(ptl.x), SHORT(ptl.y));
    pqmsg->mp2 = MPFROM2SHORT(0, USHORT(KeyFlags(me->modifiers())));
    return true;
}

}  // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

int Application::Depth() { return g_depth; }

bool Application::notify(QObject* receiver, QEvent* event) {
    ++g_depth;
    struct Leave {
        ~Leave() { --g_depth; }
    } leave;
    if (event->type() == QEvent::UpdateRequest) {
        // HoldPaint has noted the receiver and the queue posts a new update request later, so this
        // one counts as handled.
        if (HoldPaint(receiver)) return true;
        ApplyUpdatesOff();
        SettleBeforePaint();
    }
    if (event->type() == QEvent::Expose) {
        ApplyUpdatesOff();
        bool fDone = QApplication::notify(receiver, event);
        CheckFontsOnce();  // after the window's first paint is on the screen
        return fDone;
    }
    if (g_replaying || !receiver->isWidgetType()) return QApplication::notify(receiver, event);
    auto* widget = static_cast<QWidget*>(receiver);
    QEvent::Type t = event->type();
    if (IsQueuedType(t) && TryQueue(widget, event, false)) return true;
    if (IsOrderingType(t) && InputPending() && TryQueue(widget, event, true)) return true;
    if (t == QEvent::ShortcutOverride && WindowFromWidget(widget)) {
        event->accept();  // so that the key itself comes through the queue, Alt+letter too
        return true;
    }
    if (t == QEvent::Close && CloseToSysCommand(widget, event)) return true;
    return QApplication::notify(receiver, event);
}

bool IsReplaying() { return g_replaying; }
void SetReplaying(bool f) { g_replaying = f; }

bool MessageFromEvent(const QEvent* event, QWidget* target, QMSG* pqmsg) {
    HWND hwnd = WindowFromWidget(target);
    if (!hwnd) return false;
    pqmsg->hwnd = hwnd;
    QPoint cursor = QCursor::pos();
    // Qt counts y from the top, the message from the bottom: on a screen 1080 high, y = 0 becomes
    // 1079 and y = 1079 becomes 0.
    pqmsg->ptl = {cursor.x(), ScreenHeight() - 1 - cursor.y()};
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: KeyMessage(static_cast<const QKeyEvent*>(event), pqmsg); return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        return MouseMessage(static_cast<const QMouseEvent*>(event), target, hwnd, pqmsg);
    default: return false;
    }
}

// Trimming to 64 before the insertion bounds the map at 65 entries, since replayed and never
// dispatched messages leave theirs behind.
void StoreRetrievedInput(ULONG serial, std::unique_ptr<QEvent> event, QWidget* target) {
    while (g_retrieved.size() > 64) g_retrieved.erase(g_retrieved.begin());
    g_retrieved[serial] = Retrieved{std::move(event), target, false};
}

void ForgetRetrievedInput(ULONG serial) {
    if (serial) g_retrieved.erase(serial);
}

// True only when the event was both delivered and left accepted. Restoring the saved flag, not
// false, keeps an outer replay in force after a nested one.
bool ReplayEvent(QWidget* target, QEvent* event) {
    bool saved = g_replaying;
    g_replaying = true;
    event->setAccepted(true);
    bool handled = qApp->notify(target, event);
    g_replaying = saved;
    return handled && event->isAccepted();
}

// Works only while the window's own input message is being dispatched, and once per message: a
// second call returns false.
bool ReplayInput(HWND hwnd) {
    const QMSG* pqmsg = CurrentDispatch();
    if (!pqmsg || pqmsg->hwnd != hwnd || !pqmsg->reserved) return false;
    auto it = g_retrieved.find(pqmsg->reserved);
    if (it == g_retrieved.end() || it->second.fReplayed || !it->second.target) return false;
    // Mark the entry and move its contents out first: the replay may run a nested message loop
    // that erases it from the map.
    it->second.fReplayed = true;
    QPointer<QWidget> target = it->second.target;
    std::unique_ptr<QEvent> event = std::move(it->second.event);
    return ReplayEvent(target, event.get());
}

}  // namespace pm
