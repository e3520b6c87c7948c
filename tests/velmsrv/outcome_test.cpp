// One known outcome per request: real velmsrv processes behind a relay that
// loses replies, cuts connections and delays, servers killed, stopped and
// refused, and a PostgreSQL database that never answers a COMMIT. What the
// library reports must be what the store holds.
#include "commarea/commfield.h"
#include "qorvelm/qorvelm.h"
#include "tests/support/area.h"
#include "tests/support/libclient.h"
#include "tests/support/pgrecords.h"
#include "tests/support/pgtest.h"
#include "tests/support/relay.h"
#include "tests/support/testenv.h"
#include "tests/support/sqlquery.h"
#include "tests/support/velmsrvproc.h"
#include "tests/support/writelock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

namespace {

using testarea::AccountNo;
using testarea::Request;
using testarea::Response;
using testrelay::Relay;
using testsrv::Server;
using Clock = std::chrono::steady_clock;

_COMMAREA Read(const char* surname) { return Request('2', {.surname = surname}); }
_COMMAREA Create(const char* surname) {
    return Request('1', {.surname = surname, .firstName = "Ann", .balance = 10});
}
_COMMAREA Update(const char* accountNo, const char* surname, int16_t balance) {
    return Request('3', {.surname = surname,
                         .accountNo = accountNo,
                         .firstName = "Bob",
                         .address = {"1 Mill Lane", "", ""},
                         .balance = balance});
}

using testsql::QueryInt;

class OutcomeTest : public ::testing::Test {
protected:
    void SetUp() override {
        testlib::StartFresh();
        ASSERT_TRUE(server.Start()) << server.Log();
        relay = std::make_unique<Relay>(server.port);
        setenv("PELMIC_SERVER", relay->Endpoint().c_str(), 1);
        setenv("PELMIC_TIMEOUT", "10", 1);
    }
    void TearDown() override {
        testlib::DestroyWindows();
        unsetenv("PELMIC_SERVER");
    }
    static uint16_t Call(const _COMMAREA& area, _COMMAREA& reply) {
        return testlib::Call("ZURURAVI", area, reply, 30000);
    }
    int Audited(const std::string& where) const {
        return QueryInt(server.storePath, "SELECT count(*) FROM audit WHERE " + where);
    }

    Server server;
    std::unique_ptr<Relay> relay;
};

// A change whose reply was lost after the server committed it, or whose
// request was cut on its way, is sent again with the same id: reported
// done, never a time-out, within the time-out, and applied once.
TEST_F(OutcomeTest, AChangeWhoseFirstReplyIsLostIsReportedDoneAndAppliedOnce) {
    _COMMAREA reply{};
    ASSERT_EQ(Call(Read("SMITH"), reply), QOR_OK) << "the server says it remembers request ids";
    struct Case {
        const char* what;
        void (*fault)(Relay&);
        _COMMAREA area;
        const char* response;
        const char* audited;  // the audit rows the change made
    };
    auto drop = [](Relay& r) { r.DropReplies(1, std::chrono::milliseconds(1000)); };
    auto cut = [](Relay& r) { r.CutRequests(1); };
    const Case cases[] = {
        {"update, reply lost", drop, Update("00001", "SMITH", 140), "Customer record updated",
         "code = '3' AND balance_after = 140"},
        {"create, reply lost", drop, Create("LOSTREPLY"), "Customer record created",
         "code = '1' AND surname = 'LOSTREPLY'"},
        {"update, request cut", cut, Update("00001", "SMITH", 150), "Customer record updated",
         "code = '3' AND balance_after = 150"},
        {"create, request cut", cut, Create("CUTREQUEST"), "Customer record created",
         "code = '1' AND surname = 'CUTREQUEST'"},
    };
    for (const Case& c : cases) {
        int dropped = relay->dropped(), cutBefore = relay->cut();
        c.fault(*relay);
        testing::internal::CaptureStderr();
        auto sent = Clock::now();
        uint16_t rc = Call(c.area, reply);
        std::string err = testing::internal::GetCapturedStderr();
        ASSERT_EQ(rc, QOR_OK) << c.what << ": " << err;
        EXPECT_EQ(Response(reply), c.response) << c.what;
        EXPECT_LT(Clock::now() - sent, std::chrono::seconds(9)) << c.what;
        EXPECT_EQ(relay->dropped() - dropped + relay->cut() - cutBefore, 1) << c.what;
        EXPECT_EQ(Audited(c.audited), 1) << c.what << ": applied once";
    }
    EXPECT_EQ(
        QueryInt(server.storePath, "SELECT count(*) FROM customer WHERE surname = 'LOSTREPLY'"), 1);
    ASSERT_EQ(Call(Read("LOSTREPLY"), reply), QOR_OK);
    EXPECT_EQ(AccountNo(reply), "00004") << "the account number the first sending got";
}

// A hundred requests, each of whose first reply the relay drops: every one
// reported done and applied once.
TEST_F(OutcomeTest, AHundredRequestsWhoseFirstReplyIsLostAreEachDoneOnce) {
    _COMMAREA reply{};
    ASSERT_EQ(Call(Read("SMITH"), reply), QOR_OK);
    int done = 0;
    for (int i = 0; i < 100; ++i) {
        relay->DropReplies(1, std::chrono::milliseconds(20));
        std::string surname = "HUNDRED" + std::to_string(i);
        testing::internal::CaptureStderr();
        uint16_t rc = Call(Create(surname.c_str()), reply);
        testing::internal::GetCapturedStderr();
        if (rc == QOR_OK && reply.chReturnValue == COMM_VERDICT_DONE) ++done;
    }
    EXPECT_EQ(done, 100);
    EXPECT_EQ(relay->dropped(), 100);
    EXPECT_EQ(Audited("code = '1' AND surname LIKE 'HUNDRED%'"), 100);
    EXPECT_EQ(
        QueryInt(server.storePath, "SELECT count(*) FROM customer WHERE surname LIKE 'HUNDRED%'"),
        100);
}

// Killed while the change waits for the database, restarted within a
// second: the change sent again to the new process is done, once.
TEST_F(OutcomeTest, AServerKilledMidRequestAndRestartedServesTheChangeOnce) {
    setenv("PELMIC_TIMEOUT", "5", 1);
    _COMMAREA reply{};
    ASSERT_EQ(Call(Read("SMITH"), reply), QOR_OK);
    HWND hwnd = testlib::NewWindow();
    testlib::Forget();
    {
        testenv::WriteLock lock(server.storePath);
        ASSERT_TRUE(lock.ok());
        ASSERT_EQ(testlib::Send(hwnd, "ZURURAVI", Update("00001", "SMITH", 777)), QOR_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // it waits for the lock
        server.Signal(SIGKILL);
        EXPECT_EQ(server.Wait(), 128 + SIGKILL);
    }
    testing::internal::CaptureStderr();
    ASSERT_TRUE(server.Start(server.port)) << server.Log();
    bool notified = testlib::WaitFor(1, 10000);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(notified);
    EXPECT_EQ(testlib::Replies()[0].rc, QOR_OK) << err;
    EXPECT_EQ(Response(testlib::Replies()[0].reply), "Customer record updated");
    EXPECT_EQ(Audited("code = '3' AND balance_after = 777"), 1);
}

// A read changes nothing, so it is simply sent again when its reply is lost.
TEST_F(OutcomeTest, AReadWhoseReplyIsLostIsAnsweredBySendingItAgain) {
    _COMMAREA reply{};
    ASSERT_EQ(Call(Read("SMITH"), reply), QOR_OK);
    relay->DropReplies(1);
    ASSERT_EQ(Call(Read("SMITH"), reply), QOR_OK);
    EXPECT_EQ(AccountNo(reply), "00001");
    relay->CutRequests(1);
    ASSERT_EQ(Call(Read("SMITH"), reply), QOR_OK);
    EXPECT_EQ(AccountNo(reply), "00001");
    EXPECT_EQ(relay->dropped(), 1);
    EXPECT_EQ(relay->cut(), 1);
}

// Nothing is listening: the request was never sent, nothing was applied,
// and the operator hears so within a few seconds, not after the time-out,
// also where the server had answered before.
TEST_F(OutcomeTest, AConnectionRefusedIsReportedWithinFourSecondsWithNothingApplied) {
    _COMMAREA reply{};
    ASSERT_EQ(Call(Read("SMITH"), reply), QOR_OK);
    setenv("PELMIC_TIMEOUT", "30", 1);
    relay.reset();  // its port now refuses connections
    for (const _COMMAREA& area : {Read("SMITH"), Create("REFUSED")}) {
        testing::internal::CaptureStderr();
        auto sent = Clock::now();
        uint16_t rc = Call(area, reply);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(rc, QOR_ERR_TRANSPORT) << err;
        EXPECT_LT(Clock::now() - sent, std::chrono::seconds(4)) << err;
        EXPECT_NE(err.find("nothing was applied"), std::string::npos) << err;
    }
    EXPECT_EQ(Audited("surname = 'REFUSED'"), 0);
}

// Two velmsrv on one PostgreSQL database: the reply of the first is lost
// and that server stops; the request sent again reaches the other, which
// answers it from what the database remembers, applying nothing.
TEST(PostgresOutcome, ARequestSentAgainToTheOtherServerIsAnsweredFromItsRememberedReply) {
    testlib::StartFresh();
    unsetenv("VELMSRV_STORE");
    pgtest::Cluster cluster;
    std::string error, output;
    ASSERT_TRUE(cluster.UseShared(error)) << error;
    std::string database = cluster.NewDatabase(error);
    ASSERT_FALSE(database.empty()) << error;
    ASSERT_EQ(
        testsrv::RunVelmsrv({"store", "init", "--store", cluster.Uri(database, "pelmic_owner"),
                             "--grant", "pelmic_serve"},
                            "", output),
        0)
        << output;
    std::string store = cluster.Uri(database, "pelmic_serve");
    {
        Server first(Server::Wire::Plain, "localhost", store);
        Server second(Server::Wire::Plain, "localhost", store);
        ASSERT_TRUE(first.Start()) << first.Log();
        ASSERT_TRUE(second.Start()) << second.Log();
        Relay relay(first.port);
        setenv("PELMIC_SERVER", relay.Endpoint().c_str(), 1);
        setenv("PELMIC_TIMEOUT", "10", 1);
        _COMMAREA reply{};
        ASSERT_EQ(testlib::Call("ZURURAVI", Read("SMITH"), reply, 30000), QOR_OK);

        auto audited = [&] {
            return cluster.Value(database, "pelmic_owner",
                                 "SELECT count(*) FROM audit WHERE code = '3'"
                                 " AND balance_after = 321");
        };
        relay.DropReplies(1, std::chrono::milliseconds(1500));
        std::thread failOver([&] {
            for (int i = 0; i < 100 && audited() != "1"; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            first.Signal(SIGSTOP);  // committed, and silent from now on
            relay.Retarget(second.port);
        });
        testing::internal::CaptureStderr();
        uint16_t rc = testlib::Call("ZURURAVI", Update("00001", "SMITH", 321), reply, 30000);
        std::string err = testing::internal::GetCapturedStderr();
        failOver.join();
        first.Signal(SIGCONT);
        EXPECT_EQ(rc, QOR_OK) << err;
        EXPECT_EQ(testarea::Response(reply), "Customer record updated");
        EXPECT_EQ(relay.dropped(), 1);
        EXPECT_EQ(audited(), "1") << "applied once, by the first server";
        unsetenv("PELMIC_SERVER");
        testlib::DestroyWindows();
    }
    cluster.DropDatabase(database);
}

// A COMMIT the database never answers (it waits for a standby that does
// not exist, the change committed locally), then a database gone for good:
// velmsrv asks until the call's deadline whether the change committed, and
// the library reports the outcome as unknown, never as a refusal.
TEST(PostgresOutcome, ACommitNeverAnsweredIsAnUnknownOutcomeForTheClient) {
    testlib::StartFresh();
    pgtest::Cluster cluster;
    std::string error;
    ASSERT_TRUE(pgtest::MakeRecordsCluster(cluster, error)) << error;
    Server server(Server::Wire::Plain, "localhost", cluster.Uri("records", "pelmic_serve"));
    ASSERT_TRUE(server.Start()) << server.Log();
    ASSERT_TRUE(cluster.HoldCommits(error)) << error;
    setenv("PELMIC_SERVER", server.Endpoint().c_str(), 1);
    setenv("PELMIC_TIMEOUT", "4", 1);
    HWND hwnd = testlib::NewWindow();
    testing::internal::CaptureStderr();
    ASSERT_EQ(testlib::Send(hwnd, "ZURURAVI", Create("HANGING")), QOR_OK);
    std::string pid = cluster.CommitWaiting();
    bool stopped = cluster.StopServer();
    bool notified = testlib::WaitFor(1, 15000);
    std::string err = testing::internal::GetCapturedStderr();
    testlib::DestroyWindows();
    unsetenv("PELMIC_SERVER");
    EXPECT_FALSE(pid.empty()) << "the COMMIT did not wait";
    EXPECT_TRUE(stopped);
    ASSERT_TRUE(notified);
    EXPECT_EQ(testlib::Replies()[0].rc, QOR_ERR_OUTCOME_UNKNOWN) << err;
    EXPECT_NE(err.find("the change may have been applied; read the record again"),
              std::string::npos)
        << err;
    EXPECT_NE(server.Log().find("could not be asked about in time; its outcome is unknown"),
              std::string::npos)
        << server.Log();
    ASSERT_TRUE(cluster.StartServer());
    EXPECT_EQ(cluster.Value("records", "pelmic_owner",
                            "SELECT count(*) FROM customer WHERE surname = 'HANGING'"),
              "1")
        << "it had committed locally";
}

}  // namespace
