// The idle connections of a store's pool: a thread gets back its own while
// it is idle, else the one given back last; none is ever lent to two
// threads at once, and none is lost.
#include "stores/idleconnections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(IdleConnectionsTest, AThreadGetsItsOwnBackElseTheOneGivenBackLast) {
    stores::IdleConnections<int> idle;
    std::thread([&] { idle.Give(1); }).join();
    idle.Give(2);
    std::thread([&] { idle.Give(3); }).join();
    int db = 0;
    ASSERT_TRUE(idle.Take(db));
    EXPECT_EQ(db, 2);  // this thread's own, though 3 came back later
    ASSERT_TRUE(idle.Take(db));
    EXPECT_EQ(db, 3);
    EXPECT_EQ(idle.TakeAll(), std::vector<int>{1});
    EXPECT_FALSE(idle.Take(db));
}

TEST(IdleConnectionsTest, ThreadsTakingAndGivingNeverShareOneAndLoseNone) {
    constexpr int kConnections = 4, kThreads = 8, kRounds = 20000;
    stores::IdleConnections<int> idle;
    for (int c = 0; c < kConnections; ++c) idle.Give(c);
    std::atomic<int> users[kConnections] = {};
    std::atomic<bool> shared{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int r = 0; r < kRounds; ++r) {
                int db = -1;
                if (!idle.Take(db)) continue;
                if (users[db].fetch_add(1) != 0) shared = true;
                users[db].fetch_sub(1);
                idle.Give(db);
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_FALSE(shared);
    std::vector<int> all = idle.TakeAll();
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<int>{0, 1, 2, 3}));
}

}  // namespace
