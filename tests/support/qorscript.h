/*
 * qorscript.h — a scripted transaction library for tests.
 *
 * Linking the object library `qorscript` into a test executable puts a
 * QorExternalCall into the executable itself, which takes precedence over
 * libqorvelm.so's. It records every call (block and the 131 bytes of its
 * communication area as they were at the call), can fail chosen calls, and
 * lets the test deliver a reply of its own choosing: Deliver posts the
 * request's notification to its window, and the collection (520) made while
 * that notification is dispatched receives the chosen reply.
 *
 * With PassThrough on, every call that the script does not answer goes on to
 * the real library (and so to the real server programs), still recorded.
 *
 * Everything runs on the GUI thread, like the client's calls.
 */
#ifndef TESTS_SUPPORT_QORSCRIPT_H
#define TESTS_SUPPORT_QORSCRIPT_H

#include "pm/pm.h"
#include "qorvelm/qorvelm.h"
#include "commarea/commarea.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qorscript {

/* One call as the client made it. */
struct Call {
    ZOVAPARMS parms;    /* the block as passed; parms.zova_commarea pointed into
                           the caller's locals and must not be followed */
    _COMMAREA CommArea; /* the 131 bytes at zova_commarea when the call was made
                           (zero bytes when the pointer was null) */
    uint16_t usResult;  /* what the call returned */
};

/* Forgets every recorded call, scripted failure and undelivered reply, and
 * turns PassThrough off. */
void Reset();

/* TRUE: calls that the script does not answer go to the real library. */
void PassThrough(BOOL fOn);

/* The next call of type sCallType (518, 520; 0 for any type) fails with
 * usResult without doing anything else. Several may be queued; each is used
 * once. */
void FailNext(uint16_t usResult, int16_t sCallType = 0);

/* Every call so far, oldest first; Requests keeps only the 518 calls. */
std::vector<Call> Calls();
std::vector<Call> Requests();

/* The 131 bytes of a recorded call as a string, for byte comparisons. */
std::string Bytes(const Call& call);
std::string Bytes(const _COMMAREA& CommArea);

/* The program name of a request's block as text (at most 8 characters). */
std::string ProgramName(const Call& call);

/* Posts the request's notification (its window and message) and arranges
 * that the collection made while that notification is dispatched receives
 * reply. The test then runs the queue (pmtest::WaitIdle). FALSE when the
 * request names no window or the post fails. */
BOOL Deliver(const Call& request, const _COMMAREA& reply);

/* The next collection (520) receives reply, whichever message is being
 * dispatched (for tests that send a notification straight to a window). */
void AnswerNextCollect(const _COMMAREA& reply);

/* A reply built from a request's communication area with chReturnValue set to
 * chVerdict, and szResponse set to pszResponse (copied for at most 50 bytes). */
_COMMAREA ReplyFrom(const Call& request, char chVerdict, const char* pszResponse = "");

}  // namespace qorscript

#endif /* TESTS_SUPPORT_QORSCRIPT_H */
