// Turns at waiting on one completion queue among the threads that serve
// it. One thread waits for the queue's events at a time and runs a call it
// takes there and then, with no hand-off in its way. While calls of the
// queue overlap, the turn goes to an idle thread at once. A call that runs
// alone keeps the first claim on the turn: most are over long before anyone
// could notice the queue unwatched, and the thread goes back to waiting
// without having woken another. One still running after kTakeOver leaves
// the waiting to another idle thread; TurnWatch looks for such calls. A
// queue whose calls typically take longer than kLongCall (a store across
// the network, a commit waiting for the disk) hands the turn on at once
// instead: the next call would most likely arrive while the queue was
// unwatched. Only when every thread of a queue is busy with a call do its
// events wait, for the first one free.
#ifndef SERVER_POLLTURN_H
#define SERVER_POLLTURN_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace velmsrv {

class TurnWatch;

class PollTurn {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kTakeOver = std::chrono::milliseconds(2);
    static constexpr auto kLongCall = std::chrono::microseconds(200);

    explicit PollTurn(TurnWatch& watch) : watch_(watch) {}

    // Waits for the turn of thread who, back from a call that took so long
    // when returning: taken back at once by the thread whose call ended
    // while nobody took over, by another once the holder has been away for
    // kTakeOver. False once the queue has ended.
    bool Take(const void* who, bool returning, Clock::duration took = {});
    // The holder who goes off to run a call.
    void Leave(const void* who);
    // The holder found the queue shut down and drained.
    void End();
    // Wakes an idle thread when the holder has been away too long; true
    // while the holder is away at all.
    bool Nudge(Clock::time_point now);

private:
    bool Free(const void* who, Clock::time_point now) const {
        return !taken_ && (away_ == nullptr || away_ == who || now >= awaySince_ + kTakeOver);
    }

    TurnWatch& watch_;
    std::mutex mutex_;
    std::condition_variable change_;
    bool taken_ = false;
    const void* away_ = nullptr;  // the holder away running a call, first to take it back
    Clock::time_point awaySince_{};
    int running_ = 0;            // threads of the queue running a call
    Clock::duration typical_{};  // moving average of the queue's call times
    bool ended_ = false;
};

// The thread that hands a turn on when its holder stays away. It ticks
// every half kTakeOver while calls are running and sleeps once the queues
// have been quiet for a while, so an idle server has no wake-ups at all.
class TurnWatch {
public:
    TurnWatch() = default;
    ~TurnWatch() { Stop(); }
    void Start(std::vector<PollTurn*> turns);
    void Stop();
    // A holder left: wakes the watch if it sleeps.
    void Left();

private:
    void Loop();
    bool Look();  // nudges every turn; true when a holder is away
    std::vector<PollTurn*> turns_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<bool> sleeping_{false};
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace velmsrv

#endif
