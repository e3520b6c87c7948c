/*
 * outcome_test.cpp — what the windows say when a change's outcome cannot be
 * known: a real velmsrv stopped (SIGSTOP) while the change is on its way and
 * past the request's time-out, then let go on. The record dialog shows the
 * two-line box and reads the record again; the auto-update stops with its
 * box, and its owner shows the server's balance once the dialog ends.
 */
#include "tests/autoupdate/autotest.h"

#include "tests/support/sqlquery.h"
#include "tests/support/velmsrvproc.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

using namespace autotest;

namespace {

using testsql::QueryInt;

class OutcomeWindowTest : public AutoUpdateTest {
protected:
    void SetUp() override {
        AutoUpdateTest::SetUp();
        qorscript::PassThrough(TRUE);
        ASSERT_TRUE(server.Start()) << server.Log();
        setenv("PELMIC_SERVER", server.Endpoint().c_str(), 1);
        setenv("PELMIC_USERID", testsrv::kUserid, 1);
        setenv("PELMIC_PASSWORD", testsrv::kPassword, 1);
        setenv("PELMIC_TIMEOUT", "3", 1);
    }
    void TearDown() override {
        server.Signal(SIGCONT);
        pmtest::OnBox(nullptr);
        AutoUpdateTest::TearDown();
        for (const char* v :
             {"PELMIC_SERVER", "PELMIC_USERID", "PELMIC_PASSWORD", "PELMIC_TIMEOUT"})
            unsetenv(v);
    }

    void OwnerCommand(USHORT idCommand) {
        WinSendMsg(hwndOwner, WM_COMMAND, MPFROMSHORT(idCommand), MPFROM2SHORT(CMDSRC_MENU, FALSE));
    }

    /* The owner reads SMITH and shows it. */
    void ReadSmith() {
        SetOwnerFields({{ID_SURNAME, "SMITH"}});
        OwnerCommand(IDM_READ);
        ASSERT_TRUE(pmtest::RunUntil([&] { return OwnerText(ID_BALANCE) == "100"; }, 20000));
        pmtest::WaitIdle();
    }

    /* The server goes on again while the next message box is up, and the
     * operator reads the box for as long as the server takes to finish what
     * it had been sent (its time-out runs from when it takes a request in,
     * so a change held back that way may still be applied) or two seconds. */
    void ContinueServerAtTheBox() {
        pmtest::OnBox([this](const pmtest::Box&) -> ULONG {
            int changes = Changes();
            server.Signal(SIGCONT);
            for (int i = 0; i < 200 && Changes() == changes; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return MBID_ENTER;
        });
    }

    /* The read after the request before it has been collected. */
    static bool ReadAgainCollected() {
        auto calls = qorscript::Calls();
        auto requests = qorscript::Requests();
        return requests.size() == 3 && requests.back().CommArea.chServerState == COMM_REQ_READ &&
               calls.back().parms.zova_call_type == ZOVA_CALL_COLLECT;
    }

    int Changes() const { return QueryInt(server.storePath, "SELECT count(*) FROM audit"); }

    int StoredBalance() const {
        return QueryInt(server.storePath, "SELECT balance FROM customer WHERE surname = 'SMITH'");
    }

    testsrv::Server server;
};

TEST_F(OutcomeWindowTest, AnUpdateNoServerAnsweredShowsTwoLinesAndTheDialogReadsTheRecordAgain) {
    ReadSmith();
    ASSERT_TRUE(server.Stop());
    SetOwnerFields({{ID_FIRST_NAME, "Zed"}, {ID_CREDIT, "5"}});
    ContinueServerAtTheBox();
    OwnerCommand(IDM_UPDATE);

    std::vector<pmtest::Box> boxes;
    ASSERT_TRUE(pmtest::RunUntil(
        [&] {
            for (pmtest::Box& b : pmtest::TakeBoxes()) boxes.push_back(b);
            return !boxes.empty() && ReadAgainCollected();
        },
        20000))
        << "the record is read again once the server answers";
    pmtest::WaitIdle();
    for (pmtest::Box& b : pmtest::TakeBoxes()) boxes.push_back(b);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              "ZOVA call failure in CustRecordUM_NOTIFY_UPDATE\nThe change may have been made: the "
              "record is read again; check it before trying again");
    EXPECT_EQ(boxes[0].caption, "Customer record error");
    EXPECT_EQ(boxes[0].hwndOwner, hwndOwner);
    // The server takes a request's time-out from when it takes the request
    // in, so the update held back may have been applied after all: the
    // dialog shows whichever the store holds.
    EXPECT_EQ(OwnerText(ID_BALANCE), std::to_string(StoredBalance()));
    int zed = QueryInt(server.storePath,
                       "SELECT first_name = 'Zed' FROM customer WHERE surname = 'SMITH'");
    EXPECT_EQ(OwnerText(ID_FIRST_NAME), zed ? "Zed" : "John");
    EXPECT_EQ(OwnerText(ID_CREDIT), "5") << "the read leaves credit and debit as they were";
    auto requests = qorscript::Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests.back().CommArea.chServerState, COMM_REQ_READ);
}

TEST_F(OutcomeWindowTest, AnAutoUpdateNoServerAnsweredStopsAndItsOwnerShowsTheServersBalance) {
    ReadSmith();
    ASSERT_NE(OpenAutoUpdate(), NULLHANDLE);
    Press(ID_AUTO_START);
    ASSERT_TRUE(pmtest::RunUntil([&] { return State()->sListBoxIndex >= 3; }, 20000));
    ASSERT_TRUE(server.Stop());
    ContinueServerAtTheBox();

    std::vector<pmtest::Box> boxes;
    ASSERT_TRUE(pmtest::RunUntil(
        [&] {
            for (pmtest::Box& b : pmtest::TakeBoxes()) boxes.push_back(b);
            return !boxes.empty();
        },
        20000));
    pmtest::WaitIdle();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              "ZOVA call failure in AutoUM_NOTIFY_AUTO_UPDATE\nThe update may have been made: the "
              "run has stopped, and the record is read again when this dialog ends");
    EXPECT_EQ(Buttons(), kFinished);
    SHORT sStopped = State()->sListBoxIndex;
    EXPECT_LT(sStopped, 50);

    WinPostMsg(hwndAuto, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
    pmtest::WaitIdle();
    WinDestroyWindow(hwndAuto);  // as WinDlgBox does once the dialog is dismissed
    ASSERT_TRUE(pmtest::RunUntil(
        [&] {
            auto requests = qorscript::Requests();
            return requests.back().CommArea.chServerState == COMM_REQ_READ &&
                   qorscript::Calls().back().parms.zova_call_type == ZOVA_CALL_COLLECT;
        },
        20000));
    pmtest::WaitIdle();
    EXPECT_EQ(OwnerText(ID_BALANCE), std::to_string(StoredBalance()))
        << "the owner shows what the server holds, whether or not the last one was applied";
    EXPECT_TRUE(pmtest::TakeBoxes().empty());
}

}  // namespace
