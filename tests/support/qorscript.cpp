/*
 * qorscript.cpp — the scripted transaction library (see qorscript.h).
 */
#include "tests/support/qorscript.h"

#include <dlfcn.h>

#include <cstring>
#include <deque>

namespace qorscript {
namespace {

/* Second parameter of a scripted notification: tells it apart from the real
 * library's, which posts 0 there. */
constexpr intptr_t kScriptMark = 0x51534352;

struct Failure {
    uint16_t usResult;
    int16_t sCallType;
};

// A reply waiting for its notification. The token tells apart several requests that use the same
// window and message.
struct Pending {
    HWND hwnd;
    ULONG msg;
    intptr_t token;
    _COMMAREA reply;
};

struct State {
    std::vector<Call> calls;
    std::deque<Failure> failures;
    std::deque<Pending> pending;
    std::deque<_COMMAREA> nextCollect;
    BOOL fPassThrough = FALSE;
    intptr_t nextToken = 1;
};

// The state is built at first use, so a call made during static initialisation finds it ready.
State& S() {
    static State state;
    return state;
}

typedef uint16_t (*PFNQOR)(ZOVAPARMS*);

// RTLD_NEXT searches past the executable, whose own QorExternalCall would otherwise be found and
// call itself. When the library is not loaded yet, it is opened by name. The result is kept, even
// when it is null, so the search is made once.
PFNQOR RealLibrary() {
    static PFNQOR pfn = [] {
        void* p = dlsym(RTLD_NEXT, "QorExternalCall");
        if (!p) {
            void* h = dlopen("libqorvelm.so", RTLD_NOW | RTLD_GLOBAL);
            if (h) p = dlsym(h, "QorExternalCall");
        }
        return reinterpret_cast<PFNQOR>(p);
    }();
    return pfn;
}

// Takes the oldest failure that fits, not simply the oldest. With {5, 520} and {7, 0} queued, a
// 518 call skips the first and returns 7, and the first stays for the next collection.
bool TakeFailure(int16_t sCallType, uint16_t* pusResult) {
    auto& failures = S().failures;
    for (auto it = failures.begin(); it != failures.end(); ++it) {
        if (it->sCallType != 0 && it->sCallType != sCallType) continue;
        *pusResult = it->usResult;
        failures.erase(it);
        return true;
    }
    return false;
}

bool TakeScriptedReply(_COMMAREA* pReply) {
    State& s = S();
    // Replies queued by AnswerNextCollect go first, whatever message is being dispatched.
    if (!s.nextCollect.empty()) {
        *pReply = s.nextCollect.front();
        s.nextCollect.pop_front();
        return true;
    }
    const QMSG* pqmsg = PmQueryDispatchedMsg();
    // Without the mark the notification is not a scripted one, so the collection is left to the
    // real library or the default answer.
    if (!pqmsg || LONGFROMMP(pqmsg->mp2) != kScriptMark) return false;
    for (auto it = s.pending.begin(); it != s.pending.end(); ++it) {
        if (it->hwnd != pqmsg->hwnd || it->msg != pqmsg->msg) continue;
        if (it->token != (intptr_t)pqmsg->mp1) continue;
        *pReply = it->reply;
        // Each reply is handed out once; a second collection for the same notification finds
        // nothing here.
        s.pending.erase(it);
        return true;
    }
    return false;
}

// The order matters: a scripted failure comes before a scripted reply, which stays queued for a
// later collection, and both come before the real library. With none of them, a request succeeds
// but brings no notification until the test calls Deliver.
uint16_t Answer(ZOVAPARMS* p) {
    uint16_t usResult = 0;
    if (TakeFailure(p->zova_call_type, &usResult)) return usResult;
    if (p->zova_call_type == ZOVA_CALL_COLLECT && p->zova_commarea) {
        _COMMAREA reply;
        if (TakeScriptedReply(&reply)) {
            std::memcpy(p->zova_commarea, &reply, sizeof reply);
            return QOR_OK;
        }
    }
    if (S().fPassThrough) {
        PFNQOR pfn = RealLibrary();
        return pfn ? pfn(p) : QOR_ERR_INTERNAL;
    }
    if (p->zova_call_type == ZOVA_CALL_REQUEST) return QOR_OK;
    if (p->zova_call_type == ZOVA_CALL_COLLECT) return QOR_ERR_NOTHING_TO_COLLECT;
    return QOR_ERR_CALL_TYPE;
}

}  // namespace

void Reset() { S() = State(); }

void PassThrough(BOOL fOn) { S().fPassThrough = fOn; }

void FailNext(uint16_t usResult, int16_t sCallType) {
    S().failures.push_back({usResult, sCallType});
}

std::vector<Call> Calls() { return S().calls; }

std::vector<Call> Requests() {
    std::vector<Call> requests;
    for (const Call& call : S().calls)
        if (call.parms.zova_call_type == ZOVA_CALL_REQUEST) requests.push_back(call);
    return requests;
}

std::string Bytes(const _COMMAREA& CommArea) {
    return std::string(reinterpret_cast<const char*>(&CommArea), sizeof CommArea);
}

std::string Bytes(const Call& call) { return Bytes(call.CommArea); }

std::string ProgramName(const Call& call) {
    const char* p = call.parms.zova_program_name;
    // A name of 8 characters fills the field and leaves no terminator, so the length must be
    // bounded.
    return std::string(p, strnlen(p, sizeof call.parms.zova_program_name));
}

BOOL Deliver(const Call& request, const _COMMAREA& reply) {
    State& s = S();
    HWND hwnd = request.parms.zova_async_notify.window_handle;
    // The field is a signed 16-bit number. Without the cast, message 0x8001 would be read as
    // -32767 and widen to a different ULONG.
    ULONG msg = (USHORT)request.parms.zova_message_id;
    if (hwnd == NULLHANDLE || msg == 0) return FALSE;
    intptr_t token = s.nextToken++;
    // The reply is queued before the post, so it is there when the notification is dispatched; a
    // failed post takes it out again.
    s.pending.push_back({hwnd, msg, token, reply});
    if (WinPostMsg(hwnd, msg, (MPARAM)token, (MPARAM)kScriptMark)) return TRUE;
    s.pending.pop_back();
    return FALSE;
}

void AnswerNextCollect(const _COMMAREA& reply) { S().nextCollect.push_back(reply); }

_COMMAREA ReplyFrom(const Call& request, char chVerdict, const char* pszResponse) {
    _COMMAREA reply = request.CommArea;
    reply.chReturnValue = chVerdict;
    std::memset(reply.szResponse, 0, sizeof reply.szResponse);
    // The field is zeroed first, so a shorter text leaves no old bytes behind it. A text that
    // fills the field has no terminator.
    std::memcpy(reply.szResponse, pszResponse, strnlen(pszResponse, sizeof reply.szResponse));
    return reply;
}

}  // namespace qorscript

extern "C" uint16_t QorExternalCall(ZOVAPARMS* pZovaParms) {
    using namespace qorscript;
    if (!pZovaParms) return QOR_ERR_NULL_BLOCK;
    Call call;
    // The block and area are copied before answering, because a collection overwrites the area.
    // The whole area is read whatever length the block gives, so a pointer that is not null must
    // refer to a complete one.
    std::memcpy(&call.parms, pZovaParms, sizeof call.parms);
    std::memset(&call.CommArea, 0, sizeof call.CommArea);
    if (pZovaParms->zova_commarea)
        std::memcpy(&call.CommArea, pZovaParms->zova_commarea, sizeof call.CommArea);
    call.usResult = Answer(pZovaParms);
    // Recorded after the answer so that the result is included; scripted failures are recorded as
    // well, but a null block is not.
    S().calls.push_back(call);
    return call.usResult;
}
