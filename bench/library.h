// The library's two calls as the benchmarks make them: a request to
// ZURURAVI notified to a window, and the collection of its reply.
#ifndef BENCH_LIBRARY_H
#define BENCH_LIBRARY_H

#include "commarea/commfield.h"
#include "pm/pm.h"
#include "qorvelm/qorvelm.h"
#include "tests/support/area.h"

#include <cstring>

namespace bench {

inline bool Request(HWND hwnd, ULONG msg, _COMMAREA area) {
    ZOVAPARMS p;
    std::memset(&p, 0, sizeof p);
    p.zova_call_type = ZOVA_CALL_REQUEST;
    std::memcpy(p.zova_program_name, "ZURURAVI", 8);
    p.zova_commarea = &area;
    p.zova_commarea_length = COMMAREA_LENGTH;
    p.zova_async_notify.window_handle = hwnd;
    p.zova_message_id = static_cast<int16_t>(msg);
    return QorExternalCall(&p) == QOR_OK;
}

// True when the reply was collected and the server did the operation.
inline bool Collect(_COMMAREA& reply) {
    ZOVAPARMS p;
    std::memset(&p, 0, sizeof p);
    p.zova_call_type = ZOVA_CALL_COLLECT;
    p.zova_commarea = &reply;
    p.zova_commarea_length = COMMAREA_LENGTH;
    return QorExternalCall(&p) == QOR_OK && CommReplyDone(&reply);
}

inline _COMMAREA ReadSmith() { return testarea::Request('2', {.surname = "SMITH"}); }

// An update of one record, its other fields those of the sample SMITH.
inline _COMMAREA Update(const char* accountNo, const char* surname, int16_t balance) {
    return testarea::Request('3', {.surname = surname,
                                   .accountNo = accountNo,
                                   .firstName = "John",
                                   .address = {"1 High St", "Winchester", "Hampshire"},
                                   .balance = balance});
}

// An update of the sample customer SMITH of every store.
inline _COMMAREA UpdateSmith(int16_t balance) { return Update("00001", "SMITH", balance); }

// An update of the sample customer JONES: for a second side that updates
// while the first one's windows remember SMITH's balance, so that neither
// side's change looks to the other like a lost update.
inline _COMMAREA UpdateJones(int16_t balance) { return Update("00002", "JONES", balance); }

}  // namespace bench

#endif
