/*
 * Tracks each request from Add until its reply is collected, with every access to the table made
 * under one mutex. Complete moves a token from waiting to completed at most once; Take, Drop or
 * DropWindow then removes it. WaitExpired only reports overdue tokens, so its caller must complete
 * them or the next call returns them again at once.
 */
#include "qorvelm/replies.h"

#include <algorithm>

namespace qorvelm {

uint64_t ReplyTable::Add(uint32_t hwnd, uint32_t msg, Clock::time_point deadline,
                         const char* what) {
    std::lock_guard lock(mutex_);
    uint64_t token = next_++;
    // Tokens only grow, so the end is the right hint and insertion needs no search.
    entries_.emplace_hint(entries_.end(), token, Entry{hwnd, msg, deadline, what});
    // With the waiter asleep until 30 s, a deadline of 10 s wakes it; a following one of 20 s does
    // not, since waitingUntil_ is already 10 s.
    if (deadline < waitingUntil_) {
        waitingUntil_ = deadline;
        added_.notify_all();
    }
    return token;
}

bool ReplyTable::Complete(uint64_t token, uint16_t result, const _COMMAREA* reply, uint32_t& hwnd,
                          uint32_t& msg) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(token);
    if (it == entries_.end() || it->second.completed) return false;
    Entry& e = it->second;
    e.completed = true;
    e.result = result;
    if (reply) e.reply = *reply;
    hwnd = e.hwnd;
    msg = e.msg;
    return true;
}

bool ReplyTable::Waiting(uint64_t token) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(token);
    return it != entries_.end() && !it->second.completed;
}

bool ReplyTable::Claim(uint64_t token) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(token);
    if (it == entries_.end() || it->second.completed) return false;
    // A deadline equal to now is refused here and counted as expired in WaitExpired, so no instant
    // belongs to both.
    if (Clock::now() >= it->second.deadline) return false;
    it->second.claimed = true;
    return true;
}

bool ReplyTable::Take(uint64_t token, uint32_t hwnd, uint32_t msg, uint16_t& result,
                      _COMMAREA& reply) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(token);
    if (it == entries_.end() || !it->second.completed) return false;
    // A mismatch leaves the entry in place for its rightful window and message.
    if (it->second.hwnd != hwnd || it->second.msg != msg) return false;
    result = it->second.result;
    reply = it->second.reply;
    entries_.erase(it);
    return true;
}

size_t ReplyTable::DropWindow(uint32_t hwnd) {
    std::lock_guard lock(mutex_);
    size_t waiting = 0;
    std::erase_if(entries_, [hwnd, &waiting](const auto& kv) {
        if (kv.second.hwnd != hwnd) return false;
        // Claimed entries count as waiting too; their later Complete finds no token and returns
        // false.
        if (!kv.second.completed) ++waiting;
        return true;
    });
    return waiting;
}

void ReplyTable::Drop(uint64_t token, uint32_t hwnd, uint32_t msg) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(token);
    if (it != entries_.end() && it->second.hwnd == hwnd && it->second.msg == msg)
        entries_.erase(it);
}

std::vector<std::pair<uint64_t, std::string>> ReplyTable::WaitExpired() {
    std::unique_lock lock(mutex_);
    for (;;) {
        Clock::time_point now = Clock::now(), earliest = Clock::time_point::max();
        std::vector<std::pair<uint64_t, std::string>> expired;
        for (const auto& [token, e] : entries_) {
            if (e.completed || e.claimed) continue;
            if (e.deadline <= now)
                expired.emplace_back(token, e.what);
            else if (e.deadline < earliest)
                earliest = e.deadline;
        }
        if (!expired.empty()) return expired;
        // Set under the mutex that the wait releases, so Add cannot slip in unnoticed between scan
        // and sleep. Any wake-up, even a spurious one, just rescans.
        waitingUntil_ = earliest;
        if (earliest == Clock::time_point::max())
            added_.wait(lock);
        else
            added_.wait_until(lock, earliest);
    }
}

size_t ReplyTable::Size() {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

size_t ReplyTable::Ready() {
    std::lock_guard lock(mutex_);
    return std::count_if(entries_.begin(), entries_.end(),
                         [](const auto& kv) { return kv.second.completed; });
}

ReplyTable& Replies() {
    static ReplyTable* table = new ReplyTable;
    return *table;
}

}  // namespace qorvelm
