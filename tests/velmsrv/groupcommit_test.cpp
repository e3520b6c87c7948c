// A real velmsrv on SQLite commits the changes that wait together in one
// transaction, and each request still gets its own true outcome: one that
// fails in the group is refused alone, a kill in the middle of the groups
// loses nothing that was answered done, and a database that runs out of
// room refuses the changes of the group that found no room as full.
#include "commarea/commarea.h"
#include "tests/support/area.h"
#include "tests/support/callrequest.h"
#include "tests/support/sqlitequery.h"
#include "tests/support/velmsrvproc.h"
#include "tests/support/writelock.h"
#include "wire/velm.grpc.pb.h"

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

using testarea::Fields;
using testarea::Request;
using testarea::Response;
using testsrv::Server;

constexpr const char* kDone = "done";
constexpr const char* kFull = "The record database is full";

// A channel with a connection of its own, as a client process has.
std::shared_ptr<grpc::Channel> OwnChannel(const Server& server) {
    grpc::ChannelArguments args;
    args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
    return grpc::CreateCustomChannel("127.0.0.1:" + std::to_string(server.port),
                                     grpc::InsecureChannelCredentials(), args);
}

// One change as the library sends it, with a new request id (and the
// balance it expects, when given): kDone, the refusal's text, or "grpc N"
// when the call itself failed.
std::string Change(const std::shared_ptr<grpc::Channel>& channel, char code, const Fields& f,
                   std::optional<int> expected = std::nullopt) {
    _COMMAREA area = Request(code, f);
    velm::v1::CallRequest request =
        testsrv::CallRequestOf(area, testsrv::kUserid, testsrv::kPassword);
    request.set_request_id(testsrv::NewRequestId());
    request.set_arrival_known(true);
    if (expected) request.set_expected_balance(*expected);
    velm::v1::CallReply reply;
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(20));
    grpc::Status status = velm::v1::Records::NewStub(channel)->Call(&context, request, &reply);
    if (!status.ok() || reply.commarea().size() != COMMAREA_LENGTH)
        return "grpc " + std::to_string(status.error_code());
    std::memcpy(&area, reply.commarea().data(), COMMAREA_LENGTH);
    return area.chReturnValue == '0' ? kDone : Response(area);
}

// A reader may find the files busy for a moment (a checkpoint that found
// no room, say): it waits as velmsrv's own connections do.
int Count(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_busy_timeout(db, 5000);
    std::string n = testsql::QueryText(db, sql.c_str());
    sqlite3_close(db);
    return n.empty() ? -1 : std::stoi(n);
}
int Balance(const std::string& path, const std::string& surname) {
    return Count(path, "SELECT balance FROM customer WHERE store = 'ZURURAVI' AND surname = '" +
                           surname + "'");
}
int AuditRows(const std::string& path, const std::string& surname) {
    return Count(path, "SELECT count(*) FROM audit WHERE surname = '" + surname + "'");
}

Fields CreateFields(const std::string& surname) {
    static thread_local std::string kept;
    kept = surname;
    return {.surname = kept.c_str(),
            .firstName = "Gus",
            .address = {"1 Group Rd", "", ""},
            .balance = 7};
}

// Sixteen clients' changes wait behind a lock held elsewhere and are then
// run together: the one whose audit row a trigger refuses and the one that
// expects another balance are refused and leave their records as they
// were; every other is done, applied once, and its request id remembered.
TEST(VelmsrvGroupCommit, OneChangeFailingAmongManyWaitingTogetherIsRefusedAlone) {
    Server server;
    ASSERT_TRUE(server.Start(0, {"--threads", "32"})) << server.Log();
    ASSERT_TRUE(testsql::RefuseAuditRowsOf(server.storePath, "GRPFAIL"));
    int jonesAudited = AuditRows(server.storePath, "JONES");
    int remembered = Count(server.storePath, "SELECT count(*) FROM request_memory");
    constexpr int kGood = 14;
    std::vector<std::string> answers(kGood + 2);
    std::vector<std::thread> threads;
    {
        testenv::WriteLock lock(server.storePath);
        ASSERT_TRUE(lock.ok());
        for (int i = 0; i < kGood; ++i)
            threads.emplace_back([&, i] {
                answers[i] =
                    Change(OwnChannel(server), '1', CreateFields("GRP" + std::to_string(i)));
            });
        threads.emplace_back(
            [&] { answers[kGood] = Change(OwnChannel(server), '1', CreateFields("GRPFAIL")); });
        threads.emplace_back([&] {
            answers[kGood + 1] = Change(OwnChannel(server), '3',
                                        {.surname = "JONES",
                                         .accountNo = "00002",
                                         .firstName = "Mary",
                                         .address = {"22 Bridge Rd", "", ""},
                                         .balance = 1},
                                        9999);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // all of them wait
    }
    for (std::thread& t : threads) t.join();
    const std::string& path = server.storePath;
    for (int i = 0; i < kGood; ++i) {
        std::string surname = "GRP" + std::to_string(i);
        EXPECT_EQ(answers[i], kDone) << surname << server.Log();
        EXPECT_EQ(Balance(path, surname), 7) << surname;
        EXPECT_EQ(AuditRows(path, surname), 1) << surname;
    }
    EXPECT_EQ(answers[kGood], "The record database could not be used");
    EXPECT_EQ(Balance(path, "GRPFAIL"), -1) << "not created";
    EXPECT_EQ(answers[kGood + 1], "Another user changed the record; read it again");
    EXPECT_EQ(Balance(path, "JONES"), 2500) << "the sample's balance";
    EXPECT_EQ(AuditRows(path, "JONES"), jonesAudited);
    EXPECT_EQ(Count(path, "SELECT count(*) FROM request_memory"), remembered + kGood);
}

// Clients creating records as fast as velmsrv serves them; velmsrv is
// killed with SIGKILL among its groups. Every create answered done is in
// the store once, with its one audit row, and the file is sound; a create
// not answered was applied at most once.
TEST(VelmsrvGroupCommit, AKillAmongTheGroupsLosesNothingAnsweredDone) {
    Server server;
    ASSERT_TRUE(server.Start(0, {"--threads", "32"})) << server.Log();
    constexpr int kClients = 24;
    std::vector<std::vector<std::string>> done(kClients), unanswered(kClients);
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back([&, c] {
            auto channel = OwnChannel(server);
            for (int n = 0; n < 2000 && !stop; ++n) {
                std::string surname = "K" + std::to_string(c) + "N" + std::to_string(n);
                std::string answer = Change(channel, '1', CreateFields(surname));
                if (answer == kDone) {
                    done[c].push_back(surname);
                    ++answered;
                } else {
                    unanswered[c].push_back(surname);
                    if (answer.rfind("grpc", 0) == 0) return;  // the server is gone
                }
            }
        });
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (answered < 300 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    server.Signal(SIGKILL);
    EXPECT_EQ(server.Wait(), 128 + SIGKILL);
    stop = true;
    for (std::thread& t : clients) t.join();
    ASSERT_GE(answered, 300) << "the clients were served before the kill";

    const std::string& path = server.storePath;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(testsql::QueryText(db, "PRAGMA integrity_check"), "ok");
    sqlite3_close(db);
    int lost = 0, twice = 0;
    for (int c = 0; c < kClients; ++c) {
        for (const std::string& surname : done[c]) {
            if (Balance(path, surname) != 7) ++lost;
            if (AuditRows(path, surname) != 1) ++twice;
        }
        for (const std::string& surname : unanswered[c])
            if (AuditRows(path, surname) > 1) ++twice;
    }
    EXPECT_EQ(lost, 0) << "of " << answered << " answered done";
    EXPECT_EQ(twice, 0);
    int created = Count(path, "SELECT count(*) FROM customer WHERE surname LIKE 'K%N%'");
    EXPECT_GE(created, answered.load());
    ASSERT_TRUE(server.Start(server.port)) << server.Log();
    EXPECT_EQ(Change(OwnChannel(server), '1', CreateFields("AFTERKILL")), kDone) << server.Log();
}

// Under a file-size limit, clients creating records in waves of sixteen
// until the files have no room: each create is either done and in the
// store, or refused as a full database and nowhere in it; nothing else is
// answered, and the file stays sound.
TEST(VelmsrvGroupCommit, ChangesOfAGroupThatFindsNoRoomAreEachRefusedAsFull) {
    Server server;
    constexpr unsigned long kLimit = 2 << 20;  // room for the samples Start adds, and some more
    server.limits = {{RLIMIT_FSIZE, kLimit, kLimit}};
    ASSERT_TRUE(server.Start(0, {"--threads", "32"})) << server.Log();
    constexpr int kWave = 16;
    int full = 0, created = 0;
    std::vector<std::string> other;
    for (int wave = 0; wave < 100 && full < 2 * kWave; ++wave) {
        std::vector<std::string> answers(kWave);
        std::vector<std::thread> threads;
        for (int i = 0; i < kWave; ++i)
            threads.emplace_back([&, i] {
                // Long names fill the pages sooner.
                std::string surname =
                    "W" + std::to_string(wave) + "C" + std::to_string(i) + std::string(10, 'X');
                answers[i] = Change(OwnChannel(server), '1', CreateFields(surname));
                int balance = Balance(server.storePath, surname);
                if (answers[i] == kDone && balance != 7) answers[i] = "done but not stored";
                if (answers[i] == kFull && balance != -1) answers[i] = "full but stored";
            });
        for (std::thread& t : threads) t.join();
        for (const std::string& a : answers) {
            if (a == kDone)
                ++created;
            else if (a == kFull)
                ++full;
            else
                other.push_back(a);
        }
    }
    EXPECT_GT(created, 0) << "the files had room for some changes";
    EXPECT_GE(full, 2 * kWave) << server.Log();
    EXPECT_TRUE(other.empty()) << other.front() << "\n" << server.Log();
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(), 0) << server.Log();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(server.storePath.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(testsql::QueryText(db, "PRAGMA integrity_check"), "ok");
    sqlite3_close(db);
}

}  // namespace
