// WriterGroup: the changes of one process, gathered so that one writer
// runs every change waiting at that moment and commits them together. A
// commit's sync to disk is the most a change costs; a writer that finds
// others waiting behind it pays it once for all of them. One group runs at
// a time; a change that arrives while one runs waits for the next, no
// longer than its deadline, and leads it itself when no other does.
//
// It waits on condition variables rather than on a timed mutex: the
// thread sanitizer of GCC 12 does not see waits in pthread_mutex_clocklock
// and would miss the order the turns give; a condition variable's timed
// wait it does see.
#ifndef STORES_SQLITE_WRITERGROUP_H
#define STORES_SQLITE_WRITERGROUP_H

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

namespace stores {

// One change's place in the groups; a store derives its changes from it.
struct GroupMember {
    std::condition_variable wake;
    bool taken = false;  // a group holds it: it waits for that group's end
    bool done = false;   // its group has ended
};

class WriterGroup {
public:
    // The most changes one group runs, so that the time between a change's
    // last word and the group's commit stays short.
    static constexpr size_t kMostMembers = 64;

    // Waits until member has been run in a group: true then. Unless a group
    // has taken it, it waits no longer than deadline (false: it was run in
    // none). A caller that finds no group running leads one: runGroup gets
    // the members waiting, the caller's own among them, oldest first.
    template <class RunGroup>
    bool Join(GroupMember& member, std::chrono::steady_clock::time_point deadline,
              RunGroup&& runGroup) {
        std::unique_lock lock(mutex_);
        waiting_.push_back(&member);
        while (!member.done) {
            if (!leading_) {
                Lead(lock, runGroup);
                continue;
            }
            if (member.taken) {
                member.wake.wait(lock);
                continue;
            }
            if (member.wake.wait_until(lock, deadline) == std::cv_status::timeout &&
                !member.taken && !member.done && leading_) {
                waiting_.erase(std::find(waiting_.begin(), waiting_.end(), &member));
                return false;
            }
        }
        return true;
    }

    // Lets a member of the running group go before the group ends, its
    // answer set: the caller must not touch it again.
    void Release(GroupMember* member) {
        std::lock_guard lock(mutex_);
        running_.erase(std::find(running_.begin(), running_.end(), member));
        member->done = true;
        member->wake.notify_one();
    }

    // Puts members of the running group back at the head of the waiting,
    // in their order, for a group one of them leads: its leader may be
    // held by others that were answered.
    template <class Member> void Requeue(const std::vector<Member*>& members) {
        std::lock_guard lock(mutex_);
        for (auto m = members.rbegin(); m != members.rend(); ++m) {
            running_.erase(std::find(running_.begin(), running_.end(), *m));
            (*m)->taken = false;
            waiting_.push_front(*m);
            (*m)->wake.notify_one();
        }
    }

private:
    template <class RunGroup> void Lead(std::unique_lock<std::mutex>& lock, RunGroup& runGroup) {
        leading_ = true;
        size_t count = std::min(waiting_.size(), kMostMembers);
        running_.assign(waiting_.begin(), waiting_.begin() + count);
        waiting_.erase(waiting_.begin(), waiting_.begin() + count);
        for (GroupMember* m : running_) m->taken = true;
        std::vector<GroupMember*> group = running_;
        lock.unlock();
        runGroup(group);
        lock.lock();
        for (GroupMember* m : running_) {
            m->done = true;
            m->wake.notify_one();
        }
        running_.clear();
        leading_ = false;
        // The oldest change still waiting leads the next group.
        if (!waiting_.empty()) waiting_.front()->wake.notify_one();
    }

    std::mutex mutex_;
    std::deque<GroupMember*> waiting_;
    std::vector<GroupMember*> running_;  // the running group's members not let go yet
    bool leading_ = false;
};

}  // namespace stores

#endif
