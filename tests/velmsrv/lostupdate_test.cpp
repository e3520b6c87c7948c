// No lost update between operators: an update carries the balance its
// window was last told, and the store refuses it when the record holds
// another, on the embedded store, on velmsrv over SQLite and over
// PostgreSQL. Each window stands for one operator's dialog.
#include "commarea/commfield.h"
#include "tests/support/area.h"
#include "tests/support/libclient.h"
#include "tests/support/pgtest.h"
#include "tests/support/sqlquery.h"
#include "tests/support/testenv.h"
#include "tests/support/velmsrvproc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using testarea::AccountNo;
using testarea::Request;
using testarea::Response;

constexpr const char* kProgram = "ZURURAVI";
constexpr const char* kConflict = "Another user changed the record; read it again";

enum class Where { Embedded, VelmsrvSqlite, VelmsrvPostgres };

_COMMAREA ReadOf(const char* surname) { return Request('2', {.surname = surname}); }
_COMMAREA CreateOf(const char* surname, int16_t balance) {
    return Request('1', {.surname = surname, .firstName = "Ann", .balance = balance});
}
_COMMAREA UpdateOf(const std::string& accountNo, const char* surname, int16_t balance) {
    return Request('3', {.surname = surname,
                         .accountNo = accountNo.c_str(),
                         .firstName = "Ann",
                         .address = {"1 Mill Lane", "", ""},
                         .balance = balance});
}

class LostUpdate : public ::testing::TestWithParam<Where> {
protected:
    void SetUp() override {
        testlib::StartFresh();
        setenv("PELMIC_TIMEOUT", "30", 1);
        if (GetParam() == Where::Embedded) return;
        std::string store;
        if (GetParam() == Where::VelmsrvPostgres) {
            std::string error;
            ASSERT_TRUE(cluster.UseShared(error)) << error;
            database = cluster.NewDatabase(error);
            ASSERT_FALSE(database.empty()) << error;
            std::string output;
            ASSERT_EQ(testsrv::RunVelmsrv({"store", "init", "--store",
                                           cluster.Uri(database, "pelmic_owner"), "--grant",
                                           "pelmic_serve"},
                                          "", output),
                      0)
                << output;
            store = cluster.Uri(database, "pelmic_serve");
        }
        server =
            std::make_unique<testsrv::Server>(testsrv::Server::Wire::Plain, "localhost", store);
        ASSERT_TRUE(server->Start(0, {"--threads", "16"})) << server->Log();
        setenv("PELMIC_SERVER", server->Endpoint().c_str(), 1);
    }
    void TearDown() override {
        testlib::DestroyWindows();
        unsetenv("PELMIC_SERVER");
        server.reset();
        if (!database.empty()) cluster.DropDatabase(database);
    }

    // One request from hwnd, waited for: the 520's result, the reply in reply.
    static uint16_t From(HWND hwnd, const _COMMAREA& area, _COMMAREA& reply) {
        testlib::Forget();
        if (uint16_t rc = testlib::Send(hwnd, kProgram, area)) return rc;
        if (!testlib::WaitFor(1)) return testlib::kNoNotification;
        reply = testlib::Replies().front().reply;
        return testlib::Replies().front().rc;
    }
    // A record made from a window of its own; its account number.
    static std::string Made(const char* surname, int16_t balance) {
        _COMMAREA reply;
        EXPECT_EQ(testlib::Call(kProgram, CreateOf(surname, balance), reply), 0);
        EXPECT_EQ(reply.chReturnValue, COMM_VERDICT_DONE) << Response(reply);
        return AccountNo(reply);
    }
    // The balance the store holds, read from a window that changes nothing.
    static int Held(const char* surname) {
        _COMMAREA reply;
        EXPECT_EQ(testlib::Call(kProgram, ReadOf(surname), reply), 0);
        return CommQueryBalance(&reply);
    }

    pgtest::Cluster cluster;
    std::string database;
    std::unique_ptr<testsrv::Server> server;
};

TEST_P(LostUpdate, TheSecondOperatorsUpdateIsRefusedUntilItReadsAgain) {
    std::string accountNo = Made("TWOOPS", 100);
    HWND hwndA = testlib::NewWindow(), hwndB = testlib::NewWindow();
    _COMMAREA reply;
    ASSERT_EQ(From(hwndA, ReadOf("TWOOPS"), reply), 0);
    ASSERT_EQ(From(hwndB, ReadOf("TWOOPS"), reply), 0);

    ASSERT_EQ(From(hwndA, UpdateOf(accountNo, "TWOOPS", 110), reply), 0);
    EXPECT_EQ(reply.chReturnValue, COMM_VERDICT_DONE) << Response(reply);
    ASSERT_EQ(From(hwndB, UpdateOf(accountNo, "TWOOPS", 120), reply), 0);
    EXPECT_EQ(reply.chReturnValue, COMM_VERDICT_REFUSED);
    EXPECT_EQ(Response(reply), kConflict);
    EXPECT_LE(Response(reply).size(), 49u);
    EXPECT_EQ(Held("TWOOPS"), 110) << "the first operator's change is kept";

    ASSERT_EQ(From(hwndB, ReadOf("TWOOPS"), reply), 0);
    EXPECT_EQ(CommQueryBalance(&reply), 110);
    ASSERT_EQ(From(hwndB, UpdateOf(accountNo, "TWOOPS", 130), reply), 0);
    EXPECT_EQ(reply.chReturnValue, COMM_VERDICT_DONE) << Response(reply);
    EXPECT_EQ(Held("TWOOPS"), 130);
    if (GetParam() == Where::VelmsrvSqlite) {
        EXPECT_EQ(
            testsql::QueryInt(server->storePath,
                              "SELECT count(*) FROM audit WHERE surname = 'TWOOPS' AND code = '3'"),
            2)
            << "the refused update wrote no audit row";
    }
}

// One operator's flows go through as before: each update is computed from
// what the window was last told, whatever balance it sends.
TEST_P(LostUpdate, OneOperatorsFlowsAreUnchanged) {
    struct Step {
        char code;
        int16_t balance;
    };
    struct Flow {
        const char* name;
        std::vector<Step> steps;
    } flows[] = {
        {"read, update, update", {{'2', 0}, {'3', 150}, {'3', 160}}},
        {"create, update", {{'1', 70}, {'3', 80}}},
        {"read, balance typed over, update", {{'2', 0}, {'3', -5000}}},
        {"update of a record never read here", {{'3', 42}}},
    };
    int n = 0;
    for (const Flow& flow : flows) {
        SCOPED_TRACE(flow.name);
        std::string surname = "FLOW" + std::to_string(++n);
        std::string accountNo = flow.steps.front().code == '1' ? "" : Made(surname.c_str(), 100);
        HWND hwnd = testlib::NewWindow();
        for (const Step& step : flow.steps) {
            _COMMAREA reply;
            _COMMAREA area = step.code == '1' ? CreateOf(surname.c_str(), step.balance)
                             : step.code == '2'
                                 ? ReadOf(surname.c_str())
                                 : UpdateOf(accountNo, surname.c_str(), step.balance);
            ASSERT_EQ(From(hwnd, area, reply), 0);
            ASSERT_EQ(reply.chReturnValue, COMM_VERDICT_DONE) << Response(reply);
            if (step.code == '1') accountNo = AccountNo(reply);
            if (step.code == '3') {
                EXPECT_EQ(Held(surname.c_str()), step.balance);
            }
        }
    }
}

// Many operators crediting one record, each from a fresh read and again
// after a refusal: every credit counts, exactly once.
TEST_P(LostUpdate, ManyOperatorsCreditingOneRecordLoseNoCredit) {
    const int iClients = 16;
    const char* rounds = std::getenv("PELMIC_LOST_UPDATE_CREDITS");
    const int iCredits = rounds ? std::atoi(rounds) : 15;
    std::string accountNo = Made("CREDITS", 0);
    std::map<HWND, int> credited;
    for (int i = 0; i < iClients; ++i) credited[testlib::NewWindow()] = 0;
    testlib::Forget();
    for (auto& [hwnd, count] : credited)
        ASSERT_EQ(testlib::Send(hwnd, kProgram, ReadOf("CREDITS")), 0);

    int iRefused = 0, iDone = 0;
    size_t handled = 0;
    while (iDone < iClients) {
        ASSERT_TRUE(testlib::WaitFor(handled + 1)) << "a request got no answer";
        const testlib::Collected c = testlib::Replies()[handled++];
        ASSERT_EQ(c.rc, 0);
        int& count = credited[c.hwnd];
        _COMMAREA next;
        if (c.reply.chServerState == COMM_REQ_READ) {
            next = UpdateOf(accountNo, "CREDITS",
                            static_cast<int16_t>(CommQueryBalance(&c.reply) + 1));
        } else {
            if (c.reply.chReturnValue == COMM_VERDICT_REFUSED) {
                ASSERT_EQ(Response(c.reply), kConflict);
                ++iRefused;
            } else if (++count == iCredits) {
                ++iDone;
                continue;
            }
            next = ReadOf("CREDITS");
        }
        ASSERT_EQ(testlib::Send(c.hwnd, kProgram, next), 0);
    }
    EXPECT_EQ(Held("CREDITS"), iClients * iCredits);
    std::printf("%d clients x %d credits: %d updates refused and sent again\n", iClients, iCredits,
                iRefused);
}

INSTANTIATE_TEST_SUITE_P(Stores, LostUpdate,
                         ::testing::Values(Where::Embedded, Where::VelmsrvSqlite,
                                           Where::VelmsrvPostgres),
                         [](const auto& param) {
                             switch (param.param) {
                             case Where::Embedded: return "Embedded";
                             case Where::VelmsrvSqlite: return "VelmsrvSqlite";
                             default: return "VelmsrvPostgres";
                             }
                         });

}  // namespace
