#include "qorvelm/pmglue.h"

#include "conf/conf.h"
#include "pm/pm.h"
#include "qorvelm/balances.h"
#include "qorvelm/replies.h"
#include "qorvelm/transport.h"

#include <mutex>

namespace qorvelm {
namespace {

void OnNotice(ULONG ulKind, const QMSG* pqmsg, void*) {
    if (!pqmsg) return;
    if (ulKind == PMN_WINDOWDESTROYED) {
        for (size_t n = Replies().DropWindow(pqmsg->hwnd); n > 0; --n) ExpectNotification(false);
        BalancesOfWindowGone(pqmsg->hwnd);
    }
    if (ulKind == PMN_MSGDROPPED) {
        uint64_t token = reinterpret_cast<uintptr_t>(pqmsg->mp1);
        Replies().Drop(token, pqmsg->hwnd, pqmsg->msg);
        BalanceForgotten(token);
    }
}

// The program has made its message queue: it is starting. Its network
// endpoints are opened now, in the background, while its windows come up,
// rather than at its first request.
void OnQueueMade(ULONG ulKind, const QMSG*, void*) {
    if (ulKind == PMN_QUEUEMADE) OpenNetworkEndpoints(conf::Load());
}

// Runs as the library is loaded, before the program can make its queue.
__attribute__((constructor)) void WatchStartUp() { PmAddNotice(OnQueueMade, nullptr); }

}  // namespace

bool WindowExists(uint32_t hwnd) { return WinIsWindow(NULLHANDLE, hwnd); }

uint32_t OwnerOf(uint32_t hwnd) { return WinQueryWindow(hwnd, QW_OWNER); }

bool PostNotification(uint32_t hwnd, uint32_t msg, uint64_t token) {
    return WinPostMsg(hwnd, msg, reinterpret_cast<MPARAM>(static_cast<uintptr_t>(token)), MPVOID);
}

void ExpectNotification(bool expect) { PmExpectPost(expect ? TRUE : FALSE); }

bool DispatchedNotification(uint32_t& hwnd, uint32_t& msg, uint64_t& token) {
    const QMSG* pqmsg = PmQueryDispatchedMsg();
    if (!pqmsg) return false;
    hwnd = pqmsg->hwnd;
    msg = pqmsg->msg;
    token = reinterpret_cast<uintptr_t>(pqmsg->mp1);
    return true;
}

void WatchWindows() {
    static std::once_flag once;
    std::call_once(once, [] { PmAddNotice(OnNotice, nullptr); });
}

}  // namespace qorvelm
