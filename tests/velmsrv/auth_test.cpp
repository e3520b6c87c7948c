// The credential check on a real user table: the pause after repeated
// failures holds for one user from one peer, or for a peer guessing many
// users, and survives a flood; a success starts a user's count again; a
// remembered check is forgotten when the stored hash changes; the check
// slots are shared fairly among peers.
#include "programs/store.h"
#include "programs/users.h"
#include "server/auth.h"
#include "server/checkslots.h"
#include "server/password.h"
#include "server/pauses.h"
#include "tests/support/testenv.h"
#include "stores/sqlite/sqlite.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using velmsrv::AuthResult;

class AuthTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(velmsrv::StartCrypto());
        std::string path = testenv::MakeTempDir("pelmic-auth") + "/records.db", error;
        ASSERT_TRUE(stores::OpenSqliteStore(path, 1000, error, stores::SchemaSetup::Create))
            << error;
        ASSERT_TRUE(stores::InitSqliteUsers(path, 1000, error)) << error;
        users = stores::OpenSqliteUsers(path, 1000, error);
        ASSERT_TRUE(users) << error;
        for (const char* name : {"ANN", "BOB"}) {
            std::string hash;
            ASSERT_TRUE(velmsrv::HashPassword("right", hash));
            ASSERT_EQ(users->Add(name, hash), programs::UserResult::Ok);
        }
        limits.firstPause = std::chrono::seconds(60);
        auth = std::make_unique<velmsrv::Authenticator>(*users, limits);
    }
    AuthResult Check(const char* user, const std::string& password, const char* peer) {
        std::string reason;
        return auth->Check(user, password, peer, reason);
    }
    velmsrv::AuthLimits limits;
    std::unique_ptr<programs::Users> users;
    std::unique_ptr<velmsrv::Authenticator> auth;
};

TEST_F(AuthTest, RepeatedFailuresPauseOnlyThatUserFromThatPeer) {
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Check("ANN", "wrong", "127.0.0.2"), AuthResult::WrongPassword) << i;
    EXPECT_EQ(Check("ANN", "right", "127.0.0.2"), AuthResult::Ok) << "four failures do not pause";
    for (int i = 0; i < 5; ++i) Check("ANN", "wrong", "127.0.0.2");
    EXPECT_EQ(Check("ANN", "right", "127.0.0.2"), AuthResult::Paused);
    EXPECT_EQ(Check("ANN", "right", "127.0.0.3"), AuthResult::Ok) << "no lock-out from other peers";
    EXPECT_EQ(Check("BOB", "right", "127.0.0.2"), AuthResult::Ok) << "nor of other users";
    EXPECT_EQ(Check("NOBODY", "right", "127.0.0.2"), AuthResult::UnknownUser);
}

// Four failures, a success, four more: the success started the count
// again, so the fifth failure in all has not paused.
TEST_F(AuthTest, ASuccessStartsThatUsersCountAgain) {
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(Check("ANN", "wrong", "127.0.0.2"), AuthResult::WrongPassword)
                << round << " " << i;
        EXPECT_EQ(Check("ANN", "right", "127.0.0.2"), AuthResult::Ok) << round;
    }
}

// A user ID the store does not know is checked against a dummy hash: its
// refusal costs what a wrong password's does, and counts as a failure.
TEST_F(AuthTest, AnUnknownUserCostsACheckAndCountsTowardThePause) {
    auto timed = [&](const char* user, const char* peer) {
        auto start = std::chrono::steady_clock::now();
        AuthResult r = Check(user, "wrong", peer);
        return std::pair(r, std::chrono::steady_clock::now() - start);
    };
    // The unknown user's four and the wrong password's four, alternated.
    std::vector<std::chrono::steady_clock::duration> unknown, wrong;
    for (int i = 0; i < 4; ++i) {
        auto [u, ut] = timed("NOBODY", "127.0.0.5");
        EXPECT_EQ(u, AuthResult::UnknownUser) << i;
        unknown.push_back(ut);
        auto [w, wt] = timed("ANN", "127.0.0.6");
        EXPECT_EQ(w, AuthResult::WrongPassword) << i;
        wrong.push_back(wt);
    }
    std::sort(unknown.begin(), unknown.end());
    std::sort(wrong.begin(), wrong.end());
    // The quickest of each, which load only makes slower: an unknown user
    // answered without a check would be a hundred times quicker.
    EXPECT_GT(unknown.front(), wrong.front() / 4) << "an unknown user is checked as long";
    EXPECT_EQ(Check("NOBODY", "wrong", "127.0.0.5"), AuthResult::UnknownUser);
    EXPECT_EQ(Check("NOBODY", "wrong", "127.0.0.5"), AuthResult::Paused);
}

TEST_F(AuthTest, ARememberedCheckIsForgottenWhenTheHashChanges) {
    EXPECT_EQ(Check("ANN", "right", "127.0.0.2"), AuthResult::Ok);
    EXPECT_EQ(Check("ANN", "wrong", "127.0.0.2"), AuthResult::WrongPassword)
        << "the digest of another password differs";
    std::string hash;
    ASSERT_TRUE(velmsrv::HashPassword("newer", hash));
    ASSERT_EQ(users->SetHash("ANN", hash), programs::UserResult::Ok);
    EXPECT_EQ(Check("ANN", "right", "127.0.0.2"), AuthResult::WrongPassword);
    EXPECT_EQ(Check("ANN", "newer", "127.0.0.2"), AuthResult::Ok);
}

// 64 threads guessing from one address, without pauses, take at most their
// share of the slots: another address's login waits for no more than one
// check, and a burst of that address's calls with the same credentials
// costs it one check.
TEST_F(AuthTest, ManyGuessesFromOnePeerLeaveAnotherPeersLoginItsSlot) {
    limits.freeFailures = limits.freePeerFailures = 1 << 30;
    limits.callThreads = 1 << 10;  // every guess waits rather than being turned away
    auth = std::make_unique<velmsrv::Authenticator>(*users, limits);
    std::atomic<bool> stop{false};
    std::atomic<int> guesses{0};
    std::vector<std::thread> attackers;
    for (int t = 0; t < 64; ++t)
        attackers.emplace_back([&, t] {
            for (int i = 0; !stop && i < 10000; ++i) {
                Check("ANN", "g" + std::to_string(t) + "-" + std::to_string(i), "127.0.0.9");
                ++guesses;
            }
        });
    while (guesses < 8) std::this_thread::sleep_for(1ms);
    int before = guesses;
    auto start = std::chrono::steady_clock::now();
    std::vector<std::future<AuthResult>> burst;
    for (int i = 0; i < 8; ++i)
        burst.push_back(
            std::async(std::launch::async, [&] { return Check("BOB", "right", "10.1.1.1"); }));
    for (auto& login : burst) EXPECT_EQ(login.get(), AuthResult::Ok);
    auto took = std::chrono::steady_clock::now() - start;
    int meanwhile = guesses - before;
    stop = true;
    for (auto& t : attackers) t.join();
    std::printf("a first login beside 64 guessing threads: %.0f ms, %d guesses checked meanwhile\n",
                std::chrono::duration<double, std::milli>(took).count(), meanwhile);
    // The guesser's two slots run a few checks while the login's runs, not
    // the dozens queued ahead of it.
    EXPECT_LT(meanwhile, 16);
}

// Beyond its share of waiting, a peer's check is turned away at once
// rather than holding yet another call thread.
TEST(CheckSlotsTest, APeerRunsAndWaitsForItsShareOnlyAndFreeSlotsGoToPeersInTurn) {
    velmsrv::CheckSlots slots(4, 2, 1);
    ASSERT_TRUE(slots.Take("A"));
    ASSERT_TRUE(slots.Take("A"));
    std::atomic<int> granted{0};
    auto waiter = [&](const char* peer, int mark) {
        return std::thread([&slots, &granted, peer, mark] {
            EXPECT_TRUE(slots.Take(peer));
            granted = granted * 10 + mark;
        });
    };
    std::thread a3 = waiter("A", 1);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(granted, 0) << "A's third check waits, two slots free though";
    EXPECT_FALSE(slots.Take("A")) << "A has as many waiting as it may";
    EXPECT_TRUE(slots.Take("B")) << "B is not held up by A's waiting one";
    EXPECT_TRUE(slots.Take("B"));
    std::thread c1 = waiter("C", 2);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(granted, 0) << "every slot is taken";
    slots.Give("B");
    c1.join();
    EXPECT_EQ(granted, 2) << "B's slot goes to C, not to A beyond its share";
    slots.Give("A");
    a3.join();
    EXPECT_EQ(granted, 21) << "A's own slot back goes to A's waiting one";
    for (const char* peer : {"A", "A", "B", "C"}) slots.Give(peer);
    EXPECT_TRUE(slots.Take("A"));
    slots.Give("A");
}

// The pauses at given moments, without waiting for them.
class PausesTest : public ::testing::Test {
protected:
    using Clock = velmsrv::Pauses::Clock;
    Clock::time_point At(std::chrono::milliseconds ms) const { return t0 + ms; }
    Clock::duration Left(const std::string& user, const std::string& peer, Clock::time_point at) {
        return pauses->Left(user, peer, at);
    }
    void Use(const velmsrv::AuthLimits& l) { pauses = std::make_unique<velmsrv::Pauses>(l); }
    Clock::time_point t0 = Clock::now();
    std::unique_ptr<velmsrv::Pauses> pauses;
};

// Each failure beyond the free ones doubles the pause, up to the longest.
TEST_F(PausesTest, EachFailureBeyondTheFreeOnesDoublesThePauseUpToTheLongest) {
    velmsrv::AuthLimits l;
    l.freeFailures = 2;
    l.firstPause = 1s;
    l.longestPause = 8s;
    l.freePeerFailures = 1000;
    Use(l);
    // clang-format off
    const std::pair<int, std::chrono::seconds> expected[] = {
        {1, 0s}, {2, 0s}, {3, 1s}, {4, 2s}, {5, 4s}, {6, 8s}, {7, 8s}, {12, 8s}, {40, 8s},
    };
    // clang-format on
    int failures = 0;
    for (auto [after, pause] : expected) {
        Clock::time_point at;
        while (failures < after) {
            at = At(std::chrono::seconds(10 * failures++));  // each after the last pause
            pauses->Failed("ANN", "127.0.0.2", at);
        }
        EXPECT_EQ(Left("ANN", "127.0.0.2", at), pause) << after << " failures";
    }
}

// The entry being counted stays; the least recently failed goes first.
TEST_F(PausesTest, AFullTableForgetsTheLeastRecentlyFailedNeverTheOneCounted) {
    velmsrv::AuthLimits l;
    l.freeFailures = 1;
    l.freePeerFailures = 1000;
    l.failureEntries = 3;
    Use(l);
    int ms = 0;
    auto fail = [&](const char* user, const char* peer) {
        pauses->Failed(user, peer, At(std::chrono::milliseconds(++ms)));
    };
    auto paused = [&](const char* user, const char* peer) {
        return Left(user, peer, At(std::chrono::milliseconds(ms))) > 0s;
    };
    fail("A", "p1");
    fail("B", "p2");
    fail("C", "p3");
    fail("A", "p1");  // the table is full: A is counted, not forgotten
    EXPECT_TRUE(paused("A", "p1"));
    fail("D", "p4");  // B failed least recently
    fail("C", "p3");
    EXPECT_TRUE(paused("C", "p3")) << "C was kept";
    fail("B", "p2");
    EXPECT_FALSE(paused("B", "p2")) << "B had been forgotten: this is its first failure";
}

// A flood of unknown user IDs from one peer, far more than the table
// holds: that peer's guesses for a real user stay paused, by the peer's
// own count, while another peer is not paused.
TEST_F(PausesTest, AFloodOfUnknownUsersFromOnePeerLeavesItsGuessesPaused) {
    velmsrv::AuthLimits l;
    Use(l);
    int ms = 0;
    for (int i = 0; i < 5; ++i)
        pauses->Failed("ANN", "127.0.0.2", At(std::chrono::milliseconds(++ms)));
    ASSERT_GT(Left("ANN", "127.0.0.2", At(std::chrono::milliseconds(ms))), 0s);
    char name[16];
    for (int i = 0; i < 70000; ++i) {
        std::snprintf(name, sizeof name, "ZZ%06d", i);
        pauses->Failed(name, "127.0.0.2", At(std::chrono::milliseconds(++ms)));
    }
    auto now = At(std::chrono::milliseconds(ms));
    EXPECT_EQ(Left("ANN", "127.0.0.2", now), l.longestPause)
        << "the peer's own pause, at its longest";
    EXPECT_EQ(Left("ANN", "127.0.0.3", now), 0s);
    pauses->Succeeded("ANN", "127.0.0.2");
    EXPECT_GT(Left("ANN", "127.0.0.2", now), 0s) << "a success clears the user's count only";
}

// A peer's own count falls by one every leak period, so that a site's
// occasional typing errors never add up to a pause of the whole address.
TEST_F(PausesTest, APeersOwnCountPausesItAndFallsWithTime) {
    velmsrv::AuthLimits l;
    l.freeFailures = 1000;
    l.freePeerFailures = 3;
    l.peerLeak = 60s;
    Use(l);
    const char* users[] = {"U1", "U2", "U3", "U4"};
    for (const char* user : users) pauses->Failed(user, "10.0.0.1", At(0ms));
    EXPECT_EQ(Left("OTHER", "10.0.0.1", At(0ms)), l.firstPause) << "the fourth failure pauses";
    EXPECT_EQ(Left("OTHER", "10.0.0.2", At(0ms)), 0s);
    pauses->Failed("U5", "10.0.0.1", At(240s));
    EXPECT_EQ(Left("OTHER", "10.0.0.1", At(240s)), 0s) << "four periods later it is at one";
}

}  // namespace
