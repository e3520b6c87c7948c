/*
 * dispatch.cpp — sending messages, dispatching retrieved ones, the message
 * being dispatched now, and the paint being made now.
 */
#include "pm/core/core.h"

#include <QThread>

namespace pm {
namespace {

// Hands messages to window procedures, both sent and retrieved ones, through Deliver. Dispatches
// and paints can nest, so each kind has a stack whose last entry is the innermost.
struct Dispatch {
    const QMSG* pqmsg;
};
std::vector<Dispatch> g_dispatches;
std::vector<PaintContext*> g_paints;
CallWatcher g_callWatcher;

MRESULT Deliver(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, bool fPosted) {
    Window* pwnd = FindWindow(hwnd);
    if (!pwnd || !pwnd->pfnwp || hwnd == HWND_DESKTOP) return MRFROMLONG(0);
    if (g_callWatcher) g_callWatcher(hwnd, msg, mp1, mp2, fPosted);
    // The count makes FlushGraveyard keep the record, so pwnd can still be used after a procedure
    // that destroyed its own window.
    ++pwnd->cInProc;
    MRESULT mr = pwnd->pfnwp(hwnd, msg, mp1, mp2);
    --pwnd->cInProc;  // the record outlives its handle while this runs
    return mr;
}

}  // namespace

MRESULT CallProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    return Deliver(hwnd, msg, mp1, mp2, false);
}

void SetCallWatcher(CallWatcher fn) { g_callWatcher = std::move(fn); }

const QMSG* CurrentDispatch() { return g_dispatches.empty() ? nullptr : g_dispatches.back().pqmsg; }

PaintScope::PaintScope(HWND hwnd, QPainter* painter, const QRect& rect)
    : ctx_{hwnd, painter, rect} {
    g_paints.push_back(&ctx_);
}

PaintScope::~PaintScope() { g_paints.pop_back(); }

PaintContext* CurrentPaint(HWND hwnd) {
    // Searching from the back finds the innermost paint of that window.
    for (auto it = g_paints.rbegin(); it != g_paints.rend(); ++it)
        if ((*it)->hwnd == hwnd) return *it;
    return nullptr;
}

}  // namespace pm

using namespace pm;

MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    // Calls from other threads get 0 and deliver nothing.
    if (!qApp || QThread::currentThread() != qApp->thread()) return MRFROMLONG(0);
    return CallProc(hwnd, msg, mp1, mp2);
}

MRESULT WinDispatchMsg(HAB hab, PQMSG pqmsg) {
    if (!pqmsg) return MRFROMLONG(0);
    // The copy keeps the message unchanged if the procedure reuses the caller's QMSG.
    // CurrentDispatch points to it, so that pointer ends with this call.
    QMSG qmsg = *pqmsg;
    if (!qmsg.hwnd) {
        ForgetRetrievedInput(qmsg.reserved);
        return MRFROMLONG(0);
    }
    if (!FindWindow(qmsg.hwnd)) {
        if (!qmsg.reserved) NotifyAll(PMN_MSGDROPPED, &qmsg);
        ForgetRetrievedInput(qmsg.reserved);
        return MRFROMLONG(0);
    }
    g_dispatches.push_back({&qmsg});
    MRESULT mr = Deliver(qmsg.hwnd, qmsg.msg, qmsg.mp1, qmsg.mp2, true);
    g_dispatches.pop_back();
    ForgetRetrievedInput(qmsg.reserved);
    return mr;
}

const QMSG* PmQueryDispatchedMsg(void) { return CurrentDispatch(); }
