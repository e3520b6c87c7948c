// A small fixed pool runs the requests; one more thread completes the
// requests whose time-out passes first. Whichever completes a request first
// posts its notification; the other's result is dropped. The threads are
// detached and their state is never destroyed, so that a worker still busy
// when the process ends finds nothing torn down.
#include "qorvelm/workers.h"

#include "qorvelm/log.h"
#include "qorvelm/pmglue.h"
#include "qorvelm/qorvelm.h"
#include "qorvelm/replies.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <string.h>
#include <system_error>
#include <thread>

namespace qorvelm {
namespace {

constexpr int kWorkerCount = 4;

// A job with less time than this before its deadline is not started: it
// could not finish, and its time-out is reported instead.
constexpr auto kStartMargin = std::chrono::milliseconds(100);

const char kOutcomeUnknown[] = "; the change may have been applied; read the record again";

struct Queue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Job> jobs;
};

Queue& Jobs() {
    static Queue* queue = new Queue;
    return *queue;
}

void Finish(uint64_t token, uint16_t result, const _COMMAREA* reply) {
    uint32_t hwnd = 0, msg = 0;
    if (!Replies().Complete(token, result, reply, hwnd, msg)) return;
    if (!PostNotification(hwnd, msg, token)) Replies().Drop(token, hwnd, msg);
    ExpectNotification(false);  // posted now (or dropped), no longer to come
}

// A worker that takes a job and leaves others queued wakes the next
// worker: a request queued behind another is not announced by the GUI
// thread (Submit), which so wakes a worker only for a queue it found empty.
Job Next() {
    Queue& q = Jobs();
    std::unique_lock lock(q.mutex);
    q.ready.wait(lock, [&] { return !q.jobs.empty(); });
    Job job = std::move(q.jobs.front());
    WipeCredentials(q.jobs.front());
    q.jobs.pop_front();
    bool more = !q.jobs.empty();
    lock.unlock();
    if (more) q.ready.notify_one();
    return job;
}

void Run(Job& job) {
    if (!Replies().Waiting(job.token)) return;
    if (Clock::now() + kStartMargin > job.deadline) return;
    std::string error;
    bool ok = job.transport->Perform(job, error);
    if (!ok)
        Log("request failed: " + error +
            (job.failure == QOR_ERR_OUTCOME_UNKNOWN ? kOutcomeUnknown : ""));
    Finish(job.token, ok ? QOR_OK : job.failure, ok ? &job.area : nullptr);
}

// The deadline thread gives way to the GUI thread: a batch thread does not
// preempt on waking; it runs on an idle CPU or once the GUI thread waits.
// Where the policy cannot be set the thread runs as it is.
void GiveWayToTheGuiThread() {
    sched_param param{};
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &param);
}

// The workers run as normal threads. One woken by the GUI thread may take
// the GUI thread's CPU at once, until the request waits for the disk; the
// GUI thread's own work after the hand-off then runs during that wait
// instead of before the request starts. A burst of requests wakes only one
// worker from the GUI thread (Submit), so it is taken from the GUI thread
// once, not for each request.
void WorkerLoop() {
    for (;;) {
        Job job = Next();
        Run(job);
        WipeCredentials(job);
    }
}

void DeadlineLoop() {
    GiveWayToTheGuiThread();
    for (;;)
        for (const auto& [token, what] : Replies().WaitExpired()) {
            Log("request to " + what + " got no answer within its time-out");
            Finish(token, QOR_ERR_TIMEOUT, nullptr);
        }
}

bool Spawn() {
    try {
        for (int i = 0; i < kWorkerCount; ++i) std::thread(WorkerLoop).detach();
        std::thread(DeadlineLoop).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace

void WipeCredentials(Job& job) {
    explicit_bzero(job.achUserid, sizeof job.achUserid);
    explicit_bzero(job.achPassword, sizeof job.achPassword);
}

bool StartWorkers() {
    static const bool started = Spawn();
    return started;
}

void FinishRequest(uint64_t token, uint16_t result, const _COMMAREA* reply) {
    Finish(token, result, reply);
}

void Submit(Job& job) {
    // A transport that completes requests itself starts them at once; it
    // never blocks, so no worker is needed in between.
    if (job.transport->Start(job)) {
        WipeCredentials(job);
        return;
    }
    Queue& q = Jobs();
    bool first;
    {
        std::lock_guard lock(q.mutex);
        first = q.jobs.empty();
        q.jobs.push_back(std::move(job));
    }
    WipeCredentials(job);
    // A job queued behind another is announced by the worker that takes
    // that one (Next): the futex wake-up of a sleeping worker is the
    // dearest part of a request on the GUI thread when many are issued.
    if (first) q.ready.notify_one();
}

}  // namespace qorvelm
