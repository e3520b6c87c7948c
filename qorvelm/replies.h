// The requests under way and the replies waiting to be collected, each
// under its token. Thread-safe: workers complete entries, the GUI thread
// takes and drops them.
#ifndef QORVELM_REPLIES_H
#define QORVELM_REPLIES_H

#include "commarea/commarea.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace qorvelm {

using Clock = std::chrono::steady_clock;

class ReplyTable {
public:
    // A new request for (hwnd, msg) that must be answered by deadline; what
    // names it in a time-out's log line (its program): text that lasts as
    // long as the table, kept as it is, so that adding copies nothing.
    uint64_t Add(uint32_t hwnd, uint32_t msg, Clock::time_point deadline, const char* what);

    // Completes a request with its result and (when result is 0) its reply.
    // Only the first completion counts: true when this one did, and the
    // caller then notifies; hwnd and msg say whom.
    bool Complete(uint64_t token, uint16_t result, const _COMMAREA* reply, uint32_t& hwnd,
                  uint32_t& msg);

    // Whether the request still waits for its answer.
    bool Waiting(uint64_t token);

    // Called by a worker just before the request's change commits: true
    // when the request still waits and its deadline has not passed; from then
    // on the deadline no longer completes it, so the worker's reply is the
    // one the caller gets. False: the change must not be made (the time-out
    // has been, or is about to be, reported).
    bool Claim(uint64_t token);

    // Takes the completed reply of token, which must have been for (hwnd, msg).
    bool Take(uint64_t token, uint32_t hwnd, uint32_t msg, uint16_t& result, _COMMAREA& reply);

    // Forgets every request and reply of a destroyed window; the number of
    // requests among them that were still waiting for their answer.
    size_t DropWindow(uint32_t hwnd);
    // Forgets the reply whose notification was dropped.
    void Drop(uint64_t token, uint32_t hwnd, uint32_t msg);

    // Blocks until some waiting requests are past their deadline and
    // returns their tokens and names.
    std::vector<std::pair<uint64_t, std::string>> WaitExpired();

    // Entries held: all of them, or only completed ones waiting to be taken.
    size_t Size();
    size_t Ready();

private:
    struct Entry {
        uint32_t hwnd;
        uint32_t msg;
        Clock::time_point deadline;
        const char* what;
        bool completed = false;
        bool claimed = false;  // a worker is committing; only it completes the entry
        uint16_t result = 0;
        _COMMAREA reply{};
    };
    std::mutex mutex_;
    std::condition_variable added_;
    // What the deadline thread waits until (max: no deadline at all), so
    // that a new request wakes it only when its deadline comes first.
    Clock::time_point waitingUntil_ = Clock::time_point::max();
    std::map<uint64_t, Entry> entries_;
    uint64_t next_ = 1;
};

// The library's one table (never destroyed: workers may outlive static
// destruction at process exit).
ReplyTable& Replies();

}  // namespace qorvelm

#endif
