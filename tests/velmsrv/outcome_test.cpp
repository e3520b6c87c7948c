// One known outcome per request: real velmsrv processes behind a relay that
// loses replies, cuts connections and delays, and servers killed, stopped
// and refused. What the library reports must be what the store holds.
#include "commarea/commfield.h"
#include "qorvelm/qorvelm.h"
#include "tests/support/area.h"
#include "tests/support/libclient.h"
#include "tests/support/relay.h"
#include "tests/support/testenv.h"
#include "tests/support/sqlquery.h"
#include "tests/support/velmsrvproc.h"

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

// A change whose connection broke after it went out was applied (the server
// committed it); it must never be reported as a time-out, which says that
// nothing was applied, and the report comes without waiting for the whole
// time-out.
TEST_F(OutcomeTest, AChangeWhoseReplyIsLostIsNeverReportedAsATimeOut) {
    _COMMAREA reply{};
    ASSERT_EQ(Call(Read("SMITH"), reply), QOR_OK);
    std::string accountNo = AccountNo(reply);
    int done = 0;
    for (int i = 0; i < 5; ++i) {
        relay->DropReplies(1, std::chrono::milliseconds(1000));
        testing::internal::CaptureStderr();
        auto sent = Clock::now();
        uint16_t rc =
            Call(Update(accountNo.c_str(), "SMITH", static_cast<int16_t>(100 + i)), reply);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(rc, QOR_ERR_TIMEOUT) << i << ": " << err;
        EXPECT_TRUE(rc == QOR_OK || rc == QOR_ERR_OUTCOME_UNKNOWN) << i << ": " << rc << " " << err;
        EXPECT_LT(Clock::now() - sent, std::chrono::seconds(9)) << i;
        if (rc == QOR_OK) ++done;
    }
    // A sending on a connection that was breaking as it started counts as
    // arrived too, though it may never have reached the relay.
    EXPECT_GE(relay->dropped(), 1);
    EXPECT_EQ(Audited("code = '3'"), relay->dropped() + done) << "each update was applied once";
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

}  // namespace
