// The commit deadline of the request that the calling thread runs: a
// server sets it around a program's run, so that a transaction which could
// only commit too close to the call's deadline (its reply would arrive too
// late to be trusted) is rolled back instead.
#ifndef PROGRAMS_DEADLINE_H
#define PROGRAMS_DEADLINE_H

#include <chrono>

namespace programs {

using DeadlineClock = std::chrono::steady_clock;

// Sets the latest moment a commit may happen on this thread while it lives;
// Missed() says whether a commit was rolled back for it.
class CommitDeadline {
public:
    explicit CommitDeadline(DeadlineClock::time_point latest);
    ~CommitDeadline();
    CommitDeadline(const CommitDeadline&) = delete;
    CommitDeadline& operator=(const CommitDeadline&) = delete;
    bool Missed() const;
};

// For a store's commit: false when this thread's commit deadline has
// passed (and marks it missed); true without a deadline.
bool MayCommitNow();

}  // namespace programs

#endif
