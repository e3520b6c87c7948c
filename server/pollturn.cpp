/*
 * Passes the turn at waiting on a queue among its threads, which go round through Take, a wait on
 * the queue, Leave and the call itself until End makes Take false. Leave either hands the turn on
 * or keeps a claim to it, and the watch thread then uses Nudge to have an overdue claim taken
 * over. Each turn has its own mutex; the watch releases its own before it looks at them.
 */
#include "server/pollturn.h"

#include <pthread.h>

namespace velmsrv {
namespace {

// Ticks without a holder away before the watch goes to sleep.
constexpr int kQuietTicks = 100;

}  // namespace

bool PollTurn::Take(const void* who, bool returning, Clock::duration took) {
    std::unique_lock lock(mutex_);
    if (returning) {
        --running_;
        // Each call moves the average an eighth of the way: from 0, calls of 800 us give 100,
        // 187.5 and then about 264 us, past kLongCall.
        typical_ += (took - typical_) / 8;
    }
    // Free also depends on the clock, and time passing wakes no waiter: that takes the
    // notification from Nudge.
    change_.wait(lock, [&] { return ended_ || Free(who, Clock::now()); });
    if (ended_) return false;
    taken_ = true;
    away_ = nullptr;
    return true;
}

void PollTurn::Leave(const void* who) {
    bool handOn = false;
    {
        std::lock_guard lock(mutex_);
        taken_ = false;
        // Counts this call in; 2 or more means that calls overlap.
        handOn = ++running_ > 1 || typical_ > kLongCall;
        away_ = handOn ? nullptr : who;
        awaySince_ = Clock::now();
    }
    if (handOn)
        change_.notify_one();
    else
        watch_.Left();
}

void PollTurn::End() {
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    change_.notify_all();
}

bool PollTurn::Nudge(Clock::time_point now) {
    bool away = false, overdue = false;
    {
        std::lock_guard lock(mutex_);
        away = !taken_ && away_ != nullptr;
        overdue = away && now >= awaySince_ + kTakeOver;
    }
    if (overdue) change_.notify_one();
    return away;
}

void TurnWatch::Start(std::vector<PollTurn*> turns) {
    turns_ = std::move(turns);
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "velmsrv-watch");
        Loop();
    });
}

void TurnWatch::Stop() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

// The fence here and the one where the watch goes to sleep make sure that
// either the holder sees the watch asleep, or the watch's last look sees
// the holder away.
void TurnWatch::Left() {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (!sleeping_.load()) return;
    {
        std::lock_guard lock(mutex_);
        sleeping_ = false;
    }
    wake_.notify_one();
}

bool TurnWatch::Look() {
    bool away = false;
    for (PollTurn* turn : turns_) away = turn->Nudge(PollTurn::Clock::now()) || away;
    return away;
}

void TurnWatch::Loop() {
    int quiet = 0;
    std::unique_lock lock(mutex_);
    while (!stop_) {
        if (quiet >= kQuietTicks) {
            sleeping_ = true;
            std::atomic_thread_fence(std::memory_order_seq_cst);
            lock.unlock();
            bool away = Look();
            lock.lock();
            // A holder found away cancels the sleep: the wait below returns at once and ticking
            // resumes.
            if (away) sleeping_ = false;
            wake_.wait(lock, [this] { return stop_ || !sleeping_; });
            quiet = 0;
            continue;
        }
        wake_.wait_for(lock, PollTurn::kTakeOver / 2, [this] { return stop_; });
        lock.unlock();
        bool away = Look();
        lock.lock();
        // At 1 ms a tick, 100 quiet looks in a row take about 100 ms.
        quiet = away ? 0 : quiet + 1;
    }
}

}  // namespace velmsrv
