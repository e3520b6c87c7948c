// Clients creating records without pause while a database server is stopped
// and started again, and what they were told.
#ifndef TESTS_SUPPORT_OUTAGE_H
#define TESTS_SUPPORT_OUTAGE_H

#include "commarea/commarea.h"
#include "tests/support/area.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace outage {

enum Phase { kBefore, kDown, kAfter };

// A create that got no reply gives the verdict testarea::kNoReply, with
// the reason in szResponse.
using testarea::kNoReply;

struct Tally {
    std::vector<std::string> acknowledged;     // surnames reported created
    std::vector<std::string> refused;          // surnames reported not created
    std::map<std::string, int> refusals[3];    // by phase, by response text
    std::map<std::string, int> unanswered[3];  // by phase, by reason: outcome unknown
    int doneAfter = 0;                         // creates sent after the restart and done
};

// Runs clients that create records through create(surname) for a moment,
// calls stop, waits, calls start, and goes on for a moment more. A reply is
// counted in the phase its request was sent in, or in kDown when the phase
// changed while it was under way.
inline Tally Run(int clients, const std::function<_COMMAREA(const std::string&)>& create,
                 const std::function<bool()>& stop, const std::function<bool()>& start) {
    std::atomic<int> phase{kBefore};
    std::atomic<bool> done{false};
    std::mutex mutex;
    Tally tally;
    std::vector<std::thread> threads;
    for (int t = 0; t < clients; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; !done && i < 100000; ++i) {
                std::string surname = "R" + std::to_string(t) + "N" + std::to_string(i);
                int seen = phase;
                _COMMAREA a = create(surname);
                std::lock_guard lock(mutex);
                int counted = phase == seen ? seen : kDown;
                if (a.chReturnValue == COMM_VERDICT_DONE) {
                    tally.acknowledged.push_back(surname);
                    if (seen == kAfter) ++tally.doneAfter;
                } else if (a.chReturnValue == kNoReply) {
                    ++tally.unanswered[counted][testarea::Response(a)];
                } else {
                    tally.refused.push_back(surname);
                    ++tally.refusals[counted][testarea::Response(a)];
                }
            }
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    phase = kDown;
    EXPECT_TRUE(stop());  // no ASSERT while the clients run
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(start());
    phase = kAfter;
    // Half a second more, and longer (up to fifteen) until a create sent
    // after the restart is done: reconnecting can take that long on a
    // loaded machine or under a sanitizer.
    auto after = std::chrono::steady_clock::now();
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        auto waited = std::chrono::steady_clock::now() - after;
        if (waited >= std::chrono::seconds(15)) break;
        if (waited < std::chrono::milliseconds(500)) continue;
        std::lock_guard lock(mutex);
        if (tally.doneAfter > 0) break;
    }
    done = true;
    for (std::thread& t : threads) t.join();
    return tally;
}

// Refusals only while the server was away, each with a clear text, and
// creates served again after it came back; every request before and after
// answered.
inline void ExpectClearRefusalsOnlyDuring(Tally& tally) {
    EXPECT_TRUE(tally.refusals[kBefore].empty()) << tally.refusals[kBefore].begin()->first;
    EXPECT_GT(tally.refusals[kDown]["The record database is not available"], 0);
    for (const auto& [text, n] : tally.refusals[kDown])
        EXPECT_EQ(text, "The record database is not available") << n << " x " << text;
    EXPECT_TRUE(tally.refusals[kAfter].empty()) << tally.refusals[kAfter].begin()->first;
    for (Phase p : {kBefore, kAfter})
        EXPECT_TRUE(tally.unanswered[p].empty()) << tally.unanswered[p].begin()->first;
    EXPECT_GT(tally.doneAfter, 0) << "requests after the restart are served";
}

// A refusal means not applied: none of the refused surnames is in the
// store (exists asks it), and every acknowledged one is.
inline void ExpectRefusalsNotAppliedAndAcknowledgedKept(
    const Tally& tally, const std::function<bool(const std::string&)>& exists) {
    for (const std::string& surname : tally.refused)
        EXPECT_FALSE(exists(surname)) << surname << " was refused and is there";
    for (const std::string& surname : tally.acknowledged)
        EXPECT_TRUE(exists(surname)) << surname << " was reported created and is gone";
}

}  // namespace outage

#endif
