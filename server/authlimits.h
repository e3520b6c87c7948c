// The limits of the credential check: how many dear checks run at once and
// for whom, and how failures turn into pauses.
#ifndef SERVER_AUTHLIMITS_H
#define SERVER_AUTHLIMITS_H

#include <chrono>
#include <cstddef>

namespace velmsrv {

struct AuthLimits {
    int concurrentChecks = 4;
    // The call threads that may wait for a check: one peer has about half
    // of them running or waiting for checks and is refused beyond, so that
    // it cannot keep the others' calls from being taken up at all.
    int callThreads = 8;
    std::chrono::seconds remember{300};
    int freeFailures = 4;                // of one user from one peer; the next one pauses
    std::chrono::seconds firstPause{1};  // doubled with every further failure
    std::chrono::seconds longestPause{900};
    // Failures of one peer, whatever the user: a level that falls by one
    // every peerLeak, pausing the whole peer when beyond freePeerFailures.
    int freePeerFailures = 32;
    std::chrono::seconds peerLeak{120};
    // Failures forgotten after this long without another.
    std::chrono::seconds forgetAfter{3600};
    // Entries of each failure table (user and peer, and peer alone); the one
    // that failed least recently goes first when a table is full.
    size_t failureEntries = 65536;
};

}  // namespace velmsrv

#endif
