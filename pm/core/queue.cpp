/*
 * queue.cpp — the one message queue: posted messages (from any thread) and
 * the input events that Qt delivered to our windows, in arrival order.
 * WinGetMsg shows each retrieved message to the input hook and applies the
 * accelerator tables before handing it out.
 */
#include "pm/core/core.h"

#include <QAbstractEventDispatcher>
#include <QEvent>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <utility>

namespace pm {
namespace {

struct Entry {
    QMSG qmsg{};
    std::unique_ptr<QEvent> event;  // input: the Qt event to give back on dispatch
    QPointer<QWidget> receiver;
    bool fInput = false;
    bool fSilent = false;  // kept in line for ordering only, never dispatched
    std::chrono::steady_clock::time_point posted = std::chrono::steady_clock::now();
};

std::mutex g_lock;
std::deque<Entry> g_queue;
std::atomic<QAbstractEventDispatcher*> g_dispatcher{nullptr};
ULONG g_serial = 0;
int g_loopLevel = 0;

struct Notice {
    PFNPMNOTICE pfn;
    void* pUser;
};
std::vector<Notice> g_notices;
std::vector<PFNINPUTHOOK> g_hooks;

bool Matches(const QMSG& qmsg, HWND hwndFilter, ULONG msgFirst, ULONG msgLast) {
    if (hwndFilter && qmsg.hwnd != hwndFilter && !IsDescendant(qmsg.hwnd, hwndFilter)) return false;
    if (msgFirst == 0 && msgLast == 0) return true;
    return qmsg.msg >= msgFirst && qmsg.msg <= msgLast;
}

/* Input events: a key goes to the window that has the keyboard when it is
 * taken from the queue, so type-ahead across a Tab lands where it should. */
QWidget* TargetOf(const Entry& e) {
    if (e.event->type() != QEvent::KeyPress && e.event->type() != QEvent::KeyRelease)
        return e.receiver.data();
    if (QWidget* grabber = QWidget::keyboardGrabber()) return grabber;
    if (QWidget* popup = QApplication::activePopupWidget()) return popup;
    if (QWidget* focus = QApplication::focusWidget()) return focus;
    return e.receiver.data();
}

bool PopNext(HWND hwndFilter, ULONG msgFirst, ULONG msgLast, bool fRemove, Entry* pe) {
    std::lock_guard<std::mutex> lock(g_lock);
    for (auto it = g_queue.begin(); it != g_queue.end(); ++it) {
        if (it->fInput) {
            QWidget* target = TargetOf(*it);
            QMSG qmsg{};
            if (!it->fSilent && target && MessageFromEvent(it->event.get(), target, &qmsg))
                it->qmsg.hwnd = qmsg.hwnd, it->qmsg.mp1 = qmsg.mp1, it->qmsg.mp2 = qmsg.mp2,
                it->qmsg.msg = qmsg.msg, it->qmsg.ptl = qmsg.ptl;
            else if (!it->fSilent)
                it->qmsg.hwnd = NULLHANDLE;
            if (!it->fSilent && !Matches(it->qmsg, hwndFilter, msgFirst, msgLast) && it->qmsg.hwnd)
                continue;
            if (!fRemove) {
                pe->qmsg = it->qmsg;
                pe->fInput = true;
                return true;
            }
            pe->qmsg = it->qmsg;
            pe->event = std::move(it->event);
            pe->receiver = target ? target : it->receiver.data();
            pe->fInput = true;
            pe->fSilent = it->fSilent;
            g_queue.erase(it);
            return true;
        }
        if (!Matches(it->qmsg, hwndFilter, msgFirst, msgLast)) continue;
        pe->qmsg = it->qmsg;
        if (fRemove) g_queue.erase(it);
        return true;
    }
    return false;
}

/* Paint waits for posted messages: while one is waiting, or another thread
 * has said that one is coming (PmExpectPost), a widget's update request met
 * in the loop's own runs of Qt events is held back, and posted again once
 * the queue holds no posted message and none is expected, or once the
 * first of them has waited a frame. So posted messages come first, as
 * WM_PAINT has the lowest priority on the classic platform, and a stream of
 * them never starves paint. A message posted before that frame was over
 * still comes first, however late the GUI thread looks at the queue: a
 * loaded machine changes when things come, not in which order. A message
 * the running loop's filter leaves holds paint no longer than the frame.
 * A repaint a window procedure asks for is never held. */
std::chrono::milliseconds g_frame{16};
std::chrono::steady_clock::time_point g_heldSince;
bool g_fHeld = false;
std::vector<QPointer<QObject>> g_heldPaint;
bool g_inQtWork = false;
bool g_passPaint = false;  // the run that delivers released paint holds none
std::atomic<int> g_expectedPosts{0};
std::atomic<bool> g_paintHeld{false};  // read by the threads that announce posts

/* What the innermost retrieving loop takes from the queue. */
struct Filter {
    HWND hwnd = NULLHANDLE;
    ULONG msgFirst = 0, msgLast = 0;
};
Filter g_filter;

bool PostedMessageWaiting() {
    std::lock_guard<std::mutex> lock(g_lock);
    return std::any_of(g_queue.begin(), g_queue.end(), [](const Entry& e) { return !e.fInput; });
}

/* A posted message the running loop will take that came before deadline. */
bool PostedMessageWaitingFrom(std::chrono::steady_clock::time_point deadline) {
    std::lock_guard<std::mutex> lock(g_lock);
    return std::any_of(g_queue.begin(), g_queue.end(), [deadline](const Entry& e) {
        return !e.fInput && e.posted < deadline &&
               Matches(e.qmsg, g_filter.hwnd, g_filter.msgFirst, g_filter.msgLast);
    });
}

bool PaintDue() {
    if (g_fHeld && std::chrono::steady_clock::now() - g_heldSince >= g_frame)
        return !PostedMessageWaitingFrom(g_heldSince + g_frame);
    return g_expectedPosts.load() <= 0 && !PostedMessageWaiting();
}

bool ReleaseHeldPaint() {
    if (g_heldPaint.empty() || !PaintDue()) return false;
    g_paintHeld = false;
    for (const QPointer<QObject>& receiver : std::exchange(g_heldPaint, {}))
        if (receiver)
            QCoreApplication::postEvent(receiver, new QEvent(QEvent::UpdateRequest),
                                        Qt::LowEventPriority);
    g_fHeld = false;
    return true;
}

void RunQtWork() {
    g_passPaint = ReleaseHeldPaint();
    g_inQtWork = true;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    g_inQtWork = false;
    g_passPaint = false;
}

bool RunHooks(QMSG* pqmsg) {
    for (auto it = g_hooks.rbegin(); it != g_hooks.rend(); ++it)
        if ((*it)(kHab, pqmsg, PM_REMOVE)) return true;
    return false;
}

}  // namespace

void WakeQueue() {
    if (QAbstractEventDispatcher* d = g_dispatcher.load()) d->wakeUp();
}

void EnqueueInput(std::unique_ptr<QEvent> event, QWidget* receiver, bool fSilent) {
    Entry e;
    e.event = std::move(event);
    e.receiver = receiver;
    e.fInput = true;
    e.fSilent = fSilent;
    e.qmsg.time = QueueTime();
    std::lock_guard<std::mutex> lock(g_lock);
    g_queue.push_back(std::move(e));
}

bool InputPending() {
    std::lock_guard<std::mutex> lock(g_lock);
    return std::any_of(g_queue.begin(), g_queue.end(),
                       [](const Entry& e) { return e.fInput && !e.fSilent; });
}

void ClearQueue() {
    std::lock_guard<std::mutex> lock(g_lock);
    g_queue.clear();
}

int QueueLoopLevel() { return g_loopLevel; }

LoopScope::LoopScope() : savedLevel(g_loopLevel), savedReplaying(IsReplaying()) {
    g_loopLevel = QThread::currentThread()->loopLevel();
    SetReplaying(false);
}

LoopScope::~LoopScope() {
    g_loopLevel = savedLevel;
    SetReplaying(savedReplaying);
}

bool TakeMessage(QMSG* pqmsg, HWND hwndFilter, ULONG msgFirst, ULONG msgLast, bool fRemove,
                 bool fWait) {
    LoopScope scope;
    struct KeepFilter {
        Filter saved = g_filter;
        ~KeepFilter() { g_filter = saved; }
    } keep;
    g_filter = {hwndFilter, msgFirst, msgLast};
    g_dispatcher = QAbstractEventDispatcher::instance(qApp->thread());
    for (;;) {
        FlushGraveyard();
        // Whatever Qt does from here (an input event replayed later paints
        // a pressed button at once) sees the updates switched off since.
        ApplyUpdatesOff();
        RunQtWork();
        Entry e;
        if (PopNext(hwndFilter, msgFirst, msgLast, fRemove, &e)) {
            if (!fRemove) {
                *pqmsg = e.qmsg;
                return true;
            }
            if (e.fInput) {
                if (!e.event || !e.receiver || e.fSilent || !e.qmsg.hwnd) {
                    if (e.event && e.receiver) ReplayEvent(e.receiver, e.event.get());
                    continue;
                }
                e.qmsg.reserved = ++g_serial ? g_serial : ++g_serial;
                *pqmsg = e.qmsg;
                StoreRetrievedInput(pqmsg->reserved, std::move(e.event), e.receiver);
                return true;
            }
            if (e.qmsg.hwnd && e.qmsg.msg != WM_QUIT && !IsLiveHandle(e.qmsg.hwnd)) {
                NotifyAll(PMN_MSGDROPPED, &e.qmsg);
                continue;
            }
            *pqmsg = e.qmsg;
            return true;
        }
        if (!fWait) return false;
        // The wait is the loop's own run too: a repaint asked for while a
        // post is expected waits for it (a held paint's timer ends the wait).
        g_inQtWork = true;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        g_inQtWork = false;
    }
}

bool HoldPaint(QObject* receiver) {
    if (!g_inQtWork || g_passPaint || PaintDue()) return false;
    if (g_heldPaint.empty()) {
        g_heldSince = std::chrono::steady_clock::now();
        g_fHeld = true;
        // Wakes a loop that waits while the messages it leaves (a filter's)
        // keep holding paint.
        QTimer::singleShot(g_frame + std::chrono::milliseconds(1), [] {});
    }
    if (std::find(g_heldPaint.begin(), g_heldPaint.end(), receiver) == g_heldPaint.end())
        g_heldPaint.emplace_back(receiver);
    g_paintHeld = true;
    return true;
}

std::chrono::milliseconds SetPaintFrame(std::chrono::milliseconds frame) {
    return std::exchange(g_frame, frame);
}

void NotifyAll(ULONG ulKind, const QMSG* pqmsg) {
    for (const Notice& n : std::vector<Notice>(g_notices)) n.pfn(ulKind, pqmsg, n.pUser);
}

}  // namespace pm

using namespace pm;

BOOL PmExpectPost(BOOL fExpect) {
    int now = g_expectedPosts.fetch_add(fExpect ? 1 : -1) + (fExpect ? 1 : -1);
    // The last expected post that will not come lets held paint go at once.
    if (now <= 0 && g_paintHeld) WakeQueue();
    return TRUE;
}

BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (!HasQueue()) return FALSE;
    if (hwnd && !IsLiveHandle(hwnd)) return FALSE;
    Entry e;
    e.qmsg.hwnd = hwnd;
    e.qmsg.msg = msg;
    e.qmsg.mp1 = mp1;
    e.qmsg.mp2 = mp2;
    e.qmsg.time = QueueTime();
    {
        std::lock_guard<std::mutex> lock(g_lock);
        g_queue.push_back(std::move(e));
    }
    // The GUI thread that posts is not waiting, and its loop looks at the
    // queue before it waits again; only another thread's post must wake it.
    if (QThread::currentThread() != qApp->thread()) WakeQueue();
    return TRUE;
}

BOOL WinGetMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFirst, ULONG msgLast) {
    if (!HasQueue() || !pqmsg) return FALSE;
    for (;;) {
        TakeMessage(pqmsg, hwndFilter, msgFirst, msgLast, true, true);
        if (RunHooks(pqmsg)) {
            ForgetRetrievedInput(pqmsg->reserved);
            continue;
        }
        TranslateAccel(pqmsg);
        return pqmsg->msg == WM_QUIT ? FALSE : TRUE;
    }
}

BOOL WinPeekMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFirst, ULONG msgLast, ULONG fl) {
    if (!HasQueue() || !pqmsg) return FALSE;
    bool fRemove = fl & PM_REMOVE;
    for (;;) {
        if (!TakeMessage(pqmsg, hwndFilter, msgFirst, msgLast, fRemove, false)) return FALSE;
        if (!fRemove) return TRUE;
        if (RunHooks(pqmsg)) {
            ForgetRetrievedInput(pqmsg->reserved);
            continue;
        }
        TranslateAccel(pqmsg);
        return TRUE;
    }
}

BOOL WinSetHook(HAB hab, HMQ hmq, LONG iHook, PFNINPUTHOOK pfnHook, HMODULE hmod) {
    if (iHook != HK_INPUT || !pfnHook || !HasQueue()) return FALSE;
    if (hmq != HMQ_CURRENT && hmq != kHmq && hmq != NULLHANDLE) return FALSE;
    g_hooks.push_back(pfnHook);
    return TRUE;
}

BOOL WinReleaseHook(HAB hab, HMQ hmq, LONG iHook, PFNINPUTHOOK pfnHook, HMODULE hmod) {
    auto it = std::find(g_hooks.rbegin(), g_hooks.rend(), pfnHook);
    if (iHook != HK_INPUT || it == g_hooks.rend()) return FALSE;
    g_hooks.erase(std::next(it).base());
    return TRUE;
}

BOOL PmAddNotice(PFNPMNOTICE pfn, void* pUser) {
    if (!pfn) return FALSE;
    g_notices.push_back({pfn, pUser});
    return TRUE;
}

BOOL PmRemoveNotice(PFNPMNOTICE pfn, void* pUser) {
    auto it = std::find_if(g_notices.begin(), g_notices.end(),
                           [&](const Notice& n) { return n.pfn == pfn && n.pUser == pUser; });
    if (it == g_notices.end()) return FALSE;
    g_notices.erase(it);
    return TRUE;
}
