// Logins at a real velmsrv under attack, on every store: credentials that
// no user can hold are refused before any lookup, an unknown user ID is
// refused as a wrong password is (same text, same time) and counts toward
// the pause as one, a flood of unknown user IDs leaves a peer's guesses
// paused, and many threads guessing from one address leave a first login
// from another address its turn. Raw gRPC calls; other peers come through
// a relay from another loopback address.
#include "commarea/commarea.h"
#include "tests/support/area.h"
#include "tests/support/callrequest.h"
#include "tests/support/pgtest.h"
#include "tests/support/relay.h"
#include "tests/support/velmsrvproc.h"
#include "wire/velm.grpc.pb.h"

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using grpc::StatusCode;
using testsrv::RunVelmsrv;
using testsrv::Server;

constexpr const char* kRefused = "unknown user ID or wrong password";

struct Answer {
    StatusCode code;
    std::string message;
    std::chrono::steady_clock::duration took;
};

std::shared_ptr<grpc::Channel> Connect(const std::string& target) {
    auto channel = grpc::CreateChannel(target, grpc::InsecureChannelCredentials());
    channel->WaitForConnected(std::chrono::system_clock::now() + 10s);
    return channel;
}

// One read of SMITH as userid with password, over channel.
Answer Login(grpc::Channel& channel, const std::string& userid, const std::string& password) {
    auto stub = velm::v1::Records::NewStub(std::shared_ptr<grpc::Channel>(&channel, [](auto*) {}));
    _COMMAREA area = testarea::Request('2', {.surname = "SMITH"});
    velm::v1::CallRequest request = testsrv::CallRequestOf(area, userid, password);
    velm::v1::CallReply reply;
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + 30s);
    auto start = std::chrono::steady_clock::now();
    grpc::Status status = stub->Call(&context, request, &reply);
    return {status.error_code(), status.error_message(), std::chrono::steady_clock::now() - start};
}

double Ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// A velmsrv on a store of the kind named, with the users OPER1 (the
// fixture's) and OPER2 to OPER4.
class Logins : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        std::string store, error, output;
        if (std::string(GetParam()) == "Postgres") {
            ASSERT_TRUE(cluster.UseShared(error)) << error;
            database = cluster.NewDatabase(error);
            ASSERT_FALSE(database.empty()) << error;
            ASSERT_EQ(RunVelmsrv({"store", "init", "--store", cluster.Uri(database, "pelmic_owner"),
                                  "--grant", "pelmic_serve"},
                                 "", output),
                      0)
                << output;
            store = cluster.Uri(database, "pelmic_serve");
        }
        server = std::make_unique<Server>(Server::Wire::Plain, "localhost", store);
        for (const char* user : {"OPER2", "OPER3", "OPER4"})
            ASSERT_EQ(
                RunVelmsrv({"user", "add", user, "--store", server->StoreUrl()}, "PW2\n", output),
                0)
                << output;
        ASSERT_TRUE(server->Start()) << server->Log();
        channel = Connect("127.0.0.1:" + std::to_string(server->port));
    }
    void TearDown() override {
        server.reset();
        if (!database.empty()) cluster.DropDatabase(database);
    }
    Answer As(const std::string& userid, const std::string& password) {
        return Login(*channel, userid, password);
    }
    pgtest::Cluster cluster;
    std::string database;
    std::unique_ptr<Server> server;
    std::shared_ptr<grpc::Channel> channel;
};

INSTANTIATE_TEST_SUITE_P(Stores, Logins, ::testing::Values("Sqlite", "Postgres"),
                         [](const auto& test) { return std::string(test.param); });

// A zero byte inside would end the user ID early for a store that takes C
// strings and so name another user, with a failure count of its own.
TEST_P(Logins, CredentialsHoldingAZeroByteOrAControlCharacterAreRefusedBeforeAnyLookup) {
    struct Case {
        const char* what;
        std::string userid, password;
        StatusCode code;
    };
    // clang-format off
    const Case cases[] = {
        {"zero byte inside the user ID", std::string("OPER2\0AA", 8), "PW2", StatusCode::UNAUTHENTICATED},
        {"zero byte inside the password", "OPER2", std::string("PW\0" "2", 4), StatusCode::UNAUTHENTICATED},
        {"tab in the user ID", "OPER\t2", "PW2", StatusCode::UNAUTHENTICATED},
        {"DEL in the password", "OPER2", "PW2\x7f", StatusCode::UNAUTHENTICATED},
        {"zero-filled fields", std::string("OPER2\0\0\0", 8), std::string("PW2\0\0\0\0\0", 8), StatusCode::OK},
        {"blank-filled fields", "OPER2   ", "PW2     ", StatusCode::OK},
    };
    // clang-format on
    for (const Case& c : cases) {
        Answer a = As(c.userid, c.password);
        EXPECT_EQ(a.code, c.code) << c.what << ": " << a.message;
        if (c.code != StatusCode::OK) {
            EXPECT_EQ(a.message, kRefused) << c.what;
        }
    }
    for (int i = 0; i < 5; ++i) ASSERT_EQ(As("OPER2", "GUESS").code, StatusCode::UNAUTHENTICATED);
    EXPECT_EQ(As("OPER2", "PW2").code, StatusCode::RESOURCE_EXHAUSTED) << "OPER2 is paused";
    Answer variant = As(std::string("OPER2\0AA", 8), "PW2");
    EXPECT_EQ(variant.code, StatusCode::UNAUTHENTICATED) << "no way round the pause";
    EXPECT_NE(server->Log().find("holding a zero byte or a control character"), std::string::npos)
        << server->Log();
}

// The unknown user IDs and the wrong passwords are alternated, each user
// guessed no more often than the pause allows.
TEST_P(Logins, UnknownUsersAndWrongPasswordsAreRefusedAlikeInTextAndTime) {
    ASSERT_EQ(As(testsrv::kUserid, testsrv::kPassword).code, StatusCode::OK);
    std::vector<double> unknown, wrong, ratios;
    const char* known[] = {"OPER2", "OPER3", "OPER4"};
    for (int i = 0; i < 12; ++i) {
        std::string guess = "GUESS" + std::to_string(i);
        auto unknownUser = [&] { return As("NOBODY" + std::to_string(i), guess); };
        auto wrongPassword = [&] { return As(known[i % 3], guess); };
        Answer first = i % 2 ? unknownUser() : wrongPassword();  // each first in turn
        Answer second = i % 2 ? wrongPassword() : unknownUser();
        const Answer& u = i % 2 ? first : second;
        const Answer& w = i % 2 ? second : first;
        EXPECT_EQ(u.code, StatusCode::UNAUTHENTICATED) << i;
        EXPECT_EQ(w.code, StatusCode::UNAUTHENTICATED) << i;
        EXPECT_EQ(u.message, kRefused);
        EXPECT_EQ(w.message, kRefused);
        unknown.push_back(Ms(u.took));
        wrong.push_back(Ms(w.took));
        ratios.push_back(unknown.back() / wrong.back());  // side by side, under the same load
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    double ratio = median(ratios);
    std::printf("median refusal: unknown user %.1f ms, wrong password %.1f ms; median ratio %.3f\n",
                median(unknown), median(wrong), ratio);
    // Within a few per cent when measured alone; the bounds leave room for
    // a loaded machine, where checks running beside other tests' take their
    // turns unevenly, while an unknown user answered without a check would
    // be a hundred times quicker.
    EXPECT_GT(ratio, 0.5);
    EXPECT_LT(ratio, 2.0);
    std::string log = server->Log();
    EXPECT_NE(log.find("from 127.0.0.1: unknown user"), std::string::npos) << log;
    EXPECT_NE(log.find("from 127.0.0.1: wrong password"), std::string::npos) << log;
}

// Whether the store found the user inside the request's transaction or
// not, the failure counts, and the sixth attempt is paused.
TEST_P(Logins, RepeatedFailuresPauseWhetherTheUserIsKnownOrNot) {
    for (const char* userid : {"OPER2", "NOBODY"}) {
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(As(userid, "GUESS").code, StatusCode::UNAUTHENTICATED) << userid << " " << i;
        Answer paused = As(userid, "PW2");
        EXPECT_EQ(paused.code, StatusCode::RESOURCE_EXHAUSTED) << userid;
        EXPECT_NE(paused.message.find("too many failed attempts"), std::string::npos)
            << paused.message;
    }
}

// The guesses of one peer, unknown user IDs of 8 characters sent from
// threads at once until stop (or count runs out); how many were checked
// (refused, not paused or turned away).
int Guess(grpc::Channel& channel, int threads, int count, const char* prefix,
          std::atomic<bool>& stop) {
    std::atomic<int> next{0}, checked{0};
    std::vector<std::thread> guessers;
    for (int t = 0; t < threads; ++t)
        guessers.emplace_back([&] {
            char name[16];
            for (int i; !stop && (i = next++) < count;) {
                std::snprintf(name, sizeof name, "%s%06d", prefix, i);
                if (Login(channel, name, "GUESS").code == StatusCode::UNAUTHENTICATED) ++checked;
            }
        });
    for (std::thread& t : guessers) t.join();
    return checked;
}

TEST(LoginsUnderAttack, AFloodOfUnknownUsersFromOnePeerLeavesItsGuessesPaused) {
    Server server;
    ASSERT_TRUE(server.Start(0, {"--threads", "8"})) << server.Log();
    auto channel = Connect("127.0.0.1:" + std::to_string(server.port));
    for (int i = 0; i < 5; ++i) Login(*channel, testsrv::kUserid, "GUESS");
    ASSERT_EQ(Login(*channel, testsrv::kUserid, "GUESS").code, StatusCode::RESOURCE_EXHAUSTED);
    std::atomic<bool> stop{false};
    auto start = std::chrono::steady_clock::now();
    int checked = Guess(*channel, 16, 70000, "ZZ", stop);  // names that sort high
    std::printf("70000 unknown user IDs in %.1f s, %d of them checked\n",
                Ms(std::chrono::steady_clock::now() - start) / 1000, checked);
    EXPECT_LT(checked, 70000) << "the peer was paused";
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Login(*channel, testsrv::kUserid, "GUESS" + std::to_string(i)).code,
                  StatusCode::RESOURCE_EXHAUSTED)
            << i;
    testrelay::Relay other(server.port, "127.0.0.2");
    ASSERT_NE(other.port(), 0);
    EXPECT_EQ(Login(*Connect("127.0.0.1:" + std::to_string(other.port())), testsrv::kUserid,
                    testsrv::kPassword)
                  .code,
              StatusCode::OK)
        << "another peer is not paused";
}

TEST(LoginsUnderAttack, SixtyFourThreadsGuessingFromOneAddressLeaveAnotherAddressItsLogin) {
    Server server;
    ASSERT_TRUE(server.Start(0, {"--threads", "8"})) << server.Log();
    auto channel = Connect("127.0.0.1:" + std::to_string(server.port));
    testrelay::Relay other(server.port, "127.0.0.2");
    ASSERT_NE(other.port(), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> checked{0};
    std::thread attack([&] { checked = Guess(*channel, 64, 5000, "GU", stop); });
    // While the guesses are being checked, before the peer's pause.
    std::this_thread::sleep_for(200ms);
    Answer first = Login(*Connect("127.0.0.1:" + std::to_string(other.port())), testsrv::kUserid,
                         testsrv::kPassword);
    stop = true;
    attack.join();
    std::printf("a first login from 127.0.0.2 beside 64 guessing threads: %.0f ms (%d guesses "
                "checked)\n",
                Ms(first.took), checked.load());
    EXPECT_EQ(first.code, StatusCode::OK) << first.message;
    EXPECT_LT(first.took, 1s);
}

}  // namespace
