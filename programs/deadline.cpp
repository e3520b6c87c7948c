/*
 * Keeps one deadline per thread, set and cleared by CommitDeadline and read by MayCommitNow, so
 * both must run on the same thread.
 */
#include "programs/deadline.h"

namespace programs {
namespace {

struct ThreadDeadline {
    bool set = false;
    bool missed = false;
    DeadlineClock::time_point latest{};
};

thread_local ThreadDeadline t_deadline;

}  // namespace

CommitDeadline::CommitDeadline(DeadlineClock::time_point latest) { t_deadline = {true, false, latest}; }

// Clears the state instead of restoring an earlier one, so deadlines do not nest.
CommitDeadline::~CommitDeadline() { t_deadline = {}; }

bool CommitDeadline::Missed() const { return t_deadline.missed; }

bool MayCommitNow() {
    if (!t_deadline.set || DeadlineClock::now() < t_deadline.latest) return true;
    t_deadline.missed = true;
    return false;
}

}  // namespace programs
