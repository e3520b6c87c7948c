// The record logic behind the twelve server program names: one request's
// communication area in, its reply out.
#ifndef PROGRAMS_SERVE_H
#define PROGRAMS_SERVE_H

#include "programs/store.h"
#include "commarea/commarea.h"

namespace programs {

// Performs the request in area for program programIndex (0..11) on store;
// on return area holds the reply: chReturnValue COMM_VERDICT_DONE when done, COMM_VERDICT_REFUSED
// with the reason in szResponse when not. A malformed area is refused, never trusted. The store
// operation runs within bounds; a change is recorded in the audit trail as the caller's.
// False when there is no reply to give: the database did not answer a change's COMMIT and could
// not be asked before the bounds' time was up (StoreResult::Unknown), so the change may have been
// applied; the caller then reports the outcome as unknown, never as a refusal.
// A change with a request id is applied at most once however often it is
// served (see Once), and one served again gets the reply of the first.
struct Sending {
    std::string requestId;  // 16 bytes, or empty: not remembered
    // Out: the reply is the request's one outcome, whichever sending made
    // it: a read, a change done or remembered, or one refused for what the
    // store holds after its id was looked up.
    bool settled = false;
};
bool Serve(Store& store, int programIndex, _COMMAREA& area, const Caller& caller,
           const Bounds& bounds = {}, Sending* sending = nullptr);

// Makes area a refusal with the given response (at most 49 characters
// are kept).
void Refuse(_COMMAREA& area, const char* pszResponse);

}  // namespace programs

#endif
