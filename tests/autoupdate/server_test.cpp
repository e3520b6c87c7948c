/*
 * server_test.cpp — auto-update runs against the real library and the
 * embedded server programs: a whole run of 50 transactions on a record the
 * owner has created, read back afterwards; a program name the library
 * refuses; a record the server does not have; and a dialog that goes away
 * while its transaction is still on the server. The scripted library only
 * records the calls here, every one goes through to the real library.
 */
#include "tests/autoupdate/autotest.h"

#include "conf/conf.h"

#include <sqlite3.h>

#include <cstdlib>

using namespace autotest;

namespace {

class AutoServerTest : public AutoUpdateTest {
protected:
    void SetUp() override {
        AutoUpdateTest::SetUp();
        qorscript::PassThrough(TRUE);
    }

    void OwnerCommand(HWND hwnd, USHORT idCommand) {
        WinSendMsg(hwnd, WM_COMMAND, MPFROMSHORT(idCommand), MPFROM2SHORT(CMDSRC_MENU, FALSE));
    }

    /* Creates the owner's record on its server program and waits until the
     * owner shows the account number the server gave it. */
    void CreateOwnerRecord(const std::string& surname, const std::string& balance) {
        SetOwnerFields({{ID_SURNAME, surname},
                        {ID_FIRST_NAME, "Ann"},
                        {ID_ADDRESS1, "1 Mill Lane"},
                        {ID_ADDRESS2, "Hull"},
                        {ID_BALANCE, balance}});
        OwnerCommand(hwndOwner, IDM_CREATE);
        ASSERT_TRUE(pmtest::RunUntil([&] { return !OwnerText(ID_ACCOUNT_NO).empty(); }, 20000));
        pmtest::WaitIdle();
        pmtest::TakeBoxes();
        qorscript::Reset();
        qorscript::PassThrough(TRUE);
    }

    /* Reads the record of surname into a new customer record dialog and
     * returns that dialog once it shows the record. */
    HWND ReadBack(const std::string& surname) {
        HWND hwndReader = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, CustRecordDlgProc, NULLHANDLE,
                                     DLG_CUSTRECORD, nullptr);
        EXPECT_NE(hwndReader, NULLHANDLE);
        opened.push_back(hwndReader);
        WinSetWindowText(WinWindowFromID(hwndReader, ID_SURNAME), surname.c_str());
        OwnerCommand(hwndReader, IDM_READ);
        EXPECT_TRUE(pmtest::RunUntil(
            [&] { return !pmtest::Text(WinWindowFromID(hwndReader, ID_BALANCE)).empty(); }, 20000));
        pmtest::WaitIdle();
        return hwndReader;
    }

    /* Start, and Stop once a few transactions are confirmed: the run halts
     * after the one outstanding then. */
    void StopAfterAFew() {
        Press(ID_AUTO_START);
        ASSERT_TRUE(pmtest::RunUntil([&] { return State()->sListBoxIndex >= 3; }, 20000));
        Press(ID_AUTO_STOP);
        ASSERT_TRUE(pmtest::RunUntil([&] { return !State()->fOutstanding; }, 20000));
        pmtest::WaitIdle();
    }

    /* Start, then the loop until the run has halted or finished. */
    void RunToHalt(int ms = 60000) {
        Press(ID_AUTO_START);
        ASSERT_TRUE(pmtest::RunUntil(
            [&] { return !State()->fOutstanding && !pmtest::IsEnabled(Control(ID_AUTO_STOP)); },
            ms));
        pmtest::WaitIdle();
    }
};

TEST_F(AutoServerTest, FullRunOf50UpdatesTheRecordThatThenReadsBack) {
    CreateOwnerRecord("Autorun", "100");
    ASSERT_NE(OpenAutoUpdate(), NULLHANDLE);
    RunToHalt();

    EXPECT_TRUE(pmtest::TakeBoxes().empty());
    auto requests = qorscript::Requests();
    ASSERT_EQ(requests.size(), 50u);
    const unsigned char* pb =
        reinterpret_cast<const unsigned char*>(&requests[0].CommArea.sBalance);
    EXPECT_EQ(pb[0], 0x00);
    EXPECT_EQ(pb[1], 0x7B);

    std::vector<Amounts> reference = ReferenceTransactions(0);
    int balance = 100;
    for (int i = 0; i < AUTO_TRANSACTION_COUNT; ++i) {
        balance += reference[i].credit - reference[i].debit;
        EXPECT_EQ(SentBalance(requests[i]), balance) << i;
        EXPECT_EQ(requests[i].CommArea.chServerState, '3');
        EXPECT_EQ(EntryText(i), ConfirmedEntry(i, reference[i], balance)) << i;
        EXPECT_EQ(EntryHandle(i), 1u) << i;
    }
    EXPECT_EQ(OwnerText(ID_BALANCE), std::to_string(balance));
    EXPECT_EQ(Buttons(), kFinished);
    EXPECT_LE(TopIndex(), 46);
    EXPECT_GT(TopIndex(), 40);
    pmtest::WaitIdle();
    EXPECT_EQ(qorscript::Requests().size(), 50u);

    /* What the operator sees at the end: the last entries, all white on blue. */
    RECTL rcl;
    WinQueryWindowRect(ListBox(), &rcl);
    int cRows = (int)((rcl.yTop - 4) / ItemHeight());
    ASSERT_GT(cRows, 3);
    for (int iRow = 0; iRow < cRows; ++iRow) {
        RowColours row = Row(iRow, kBlue, kWhite);
        EXPECT_GT(row.background, row.foreground) << iRow;
        EXPECT_GT(row.foreground, 0) << iRow;
        EXPECT_EQ(Row(iRow, kYellow, kBlack).background, 0) << iRow;
    }

    /* A new customer record dialog reads the record from the server. */
    HWND hwndReader = ReadBack("Autorun");
    EXPECT_EQ(pmtest::Text(WinWindowFromID(hwndReader, ID_BALANCE)), std::to_string(balance));
    EXPECT_EQ(pmtest::Text(WinWindowFromID(hwndReader, ID_ACCOUNT_NO)), OwnerText(ID_ACCOUNT_NO));
    EXPECT_EQ(pmtest::Text(WinWindowFromID(hwndReader, ID_ADDRESS2)), "Hull");
}

TEST_F(AutoServerTest, ProgramNameTheLibraryRefusesHaltsBeforeAnythingIsSent) {
    SetOwnerFields({{ID_SURNAME, "Lee"}, {ID_ADDRESS1, "Mill Lane"}, {ID_BALANCE, "100"}});
    WinSetWindowULong(hwndOwner, QWL_USER, 12);
    ASSERT_NE(OpenAutoUpdate(), NULLHANDLE);
    RunToHalt();

    ExpectOneErrorBox("ZOVA call failure in AutoUM_AUTO_UPDATE", "Customer record error", hwndAuto);
    EXPECT_EQ(Buttons(), kStopped);
    EXPECT_EQ(State()->sListBoxIndex, 0);
    EXPECT_EQ((int)State()->CommArea.sBalance, 100);
    EXPECT_EQ(OwnerText(ID_BALANCE), "100");
    EXPECT_EQ(EntryText(0), Entry(0, {41, 18}));
}

TEST_F(AutoServerTest, RecordTheServerDoesNotHaveIsRefusedWithItsResponse) {
    SetOwnerFields({{ID_SURNAME, "Nobodyhere"},
                    {ID_ADDRESS1, "Mill Lane"},
                    {ID_ACCOUNT_NO, "99999"},
                    {ID_BALANCE, "100"}});
    ASSERT_NE(OpenAutoUpdate(), NULLHANDLE);
    RunToHalt();

    auto boxes = pmtest::TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    const std::string kHead = "Customer record could not be auto updated on remote system.\n";
    ASSERT_GT(boxes[0].text.size(), kHead.size());
    EXPECT_EQ(boxes[0].text.substr(0, kHead.size()), kHead);
    EXPECT_LE(boxes[0].text.size(), kHead.size() + 49);
    EXPECT_EQ(boxes[0].caption, "Customer record auto update error");
    EXPECT_EQ(Buttons(), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(State()->sListBoxIndex, 0);
    EXPECT_EQ((int)State()->CommArea.sBalance, 100);
    EXPECT_EQ(OwnerText(ID_BALANCE), "100");
}

/* Another operator changes the record while a run is halted: the next
 * transaction is refused with the conflict, and nothing of the run after
 * that change is applied. */
TEST_F(AutoServerTest, AnotherOperatorsChangeStopsTheRunAtItsNextTransaction) {
    CreateOwnerRecord("Raced", "100");
    ASSERT_NE(OpenAutoUpdate(), NULLHANDLE);
    ASSERT_NO_FATAL_FAILURE(StopAfterAFew());
    SHORT sConfirmed = State()->sListBoxIndex;
    ASSERT_TRUE(pmtest::TakeBoxes().empty());

    HWND hwndOther = ReadBack("Raced");
    std::string before = pmtest::Text(WinWindowFromID(hwndOther, ID_BALANCE));
    std::string after = std::to_string(std::stoi(before) + 1000);
    WinSetWindowText(WinWindowFromID(hwndOther, ID_CREDIT), "1000");
    OwnerCommand(hwndOther, IDM_UPDATE);
    ASSERT_TRUE(pmtest::RunUntil(
        [&] { return pmtest::Text(WinWindowFromID(hwndOther, ID_BALANCE)) == after; }, 20000));
    pmtest::WaitIdle();
    pmtest::TakeBoxes();

    RunToHalt();
    ExpectOneErrorBox("Customer record could not be auto updated on remote system.\n"
                      "Another user changed the record; read it again",
                      "Customer record auto update error", hwndAuto);
    EXPECT_EQ(State()->sListBoxIndex, sConfirmed) << "the refused entry stays unconfirmed";
    EXPECT_EQ(pmtest::Text(WinWindowFromID(ReadBack("Raced"), ID_BALANCE)), after)
        << "the store keeps the other change and only the confirmed transactions";
}

/* The owner shows the balances the run confirmed; its own update after the
 * run is computed from them and goes through. */
TEST_F(AutoServerTest, AfterARunTheOwnersOwnUpdateGoesThrough) {
    CreateOwnerRecord("Follows", "100");
    ASSERT_NE(OpenAutoUpdate(), NULLHANDLE);
    ASSERT_NO_FATAL_FAILURE(StopAfterAFew());
    Press(ID_AUTO_CANCEL);
    ASSERT_TRUE(pmtest::TakeBoxes().empty());
    std::string shown = OwnerText(ID_BALANCE);
    std::string after = std::to_string(std::stoi(shown) + 5);

    SetOwnerFields({{ID_CREDIT, "5"}});
    OwnerCommand(hwndOwner, IDM_UPDATE);
    ASSERT_TRUE(pmtest::RunUntil([&] { return OwnerText(ID_BALANCE) == after; }, 20000))
        << OwnerText(ID_BALANCE);
    pmtest::WaitIdle();
    auto boxes = pmtest::TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Customer record updated successfully on remote system");
    EXPECT_EQ(pmtest::Text(WinWindowFromID(ReadBack("Follows"), ID_BALANCE)), after);
}

/* Esc or the frame's Close while the transaction waits for the database
 * lock: the dialog stays until the reply has been handled, so the owner
 * shows the balance the server holds, whether the update got through (the
 * lock goes away) or was refused (the lock outlasts the wait). */
TEST_F(AutoServerTest, EndingWithATransactionOutstandingLeavesTheOwnerShowingTheServersBalance) {
    struct Case {
        const char* surname;
        bool fEsc;
        bool fRelease;
        const char* balance;
    };
    // clang-format off
    const Case kCases[] = {{"Endera", true, true, "123"}, {"Enderb", false, true, "123"},
                           {"Enderc", true, false, "100"}, {"Enderd", false, false, "100"}};
    // clang-format on
    setenv("PELMIC_TIMEOUT", "1", 1);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.surname);
        SetOwnerFields({{ID_ACCOUNT_NO, ""}});
        CreateOwnerRecord(c.surname, "100");
        AutoRestartSequence();
        ASSERT_NE(OpenAutoUpdate(), NULLHANDLE);

        sqlite3* locker = nullptr;
        ASSERT_EQ(sqlite3_open(conf::EmbeddedDatabasePath().c_str(), &locker), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(locker, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        Press(ID_AUTO_START);
        ASSERT_TRUE(State()->fOutstanding);
        if (c.fEsc)
            pmtest::Key(hwndAuto, VK_ESC);
        else
            pmtest::CloseNative(hwndAuto);
        pmtest::WaitIdle();
        EXPECT_TRUE(pmtest::IsVisible(hwndAuto));
        EXPECT_EQ(Buttons(), (std::vector<bool>{false, false, false}));
        if (c.fRelease) sqlite3_exec(locker, "ROLLBACK", nullptr, nullptr, nullptr);
        EXPECT_TRUE(pmtest::RunUntil([&] { return !pmtest::IsVisible(hwndAuto); }, 10000));
        sqlite3_exec(locker, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(locker);
        pmtest::WaitIdle();
        pmtest::TakeBoxes();

        EXPECT_EQ(OwnerText(ID_BALANCE), c.balance);
        EXPECT_EQ(pmtest::Text(WinWindowFromID(ReadBack(c.surname), ID_BALANCE)), c.balance);
        EXPECT_EQ(qorscript::Requests().size(), 2u) << "the update and the read, nothing more";
        WinDestroyWindow(hwndAuto);
        pmtest::WaitIdle();
    }
    unsetenv("PELMIC_TIMEOUT");
}

/* The late reply finds no window: the library drops it and nothing of the
 * dialog is touched. */
TEST_F(AutoServerTest, DialogDestroyedWhileItsTransactionIsOutstandingLeavesNothingBehind) {
    CreateOwnerRecord("Lateone", "100");
    ASSERT_NE(OpenAutoUpdate(), NULLHANDLE);

    WinSendMsg(hwndAuto, UM_AUTO_UPDATE, MPVOID, MPVOID);
    ASSERT_EQ(qorscript::Requests().size(), 1u);
    WinDestroyWindow(hwndAuto);

    /* A read made afterwards runs the loop past the late reply. Whether the
     * server got the update depends on whether a worker had taken it before
     * the window went; either way the record is whole. */
    std::string balance = pmtest::Text(WinWindowFromID(ReadBack("Lateone"), ID_BALANCE));
    EXPECT_TRUE(balance == "100" || balance == "123") << balance;
    pmtest::RunUntil([] { return false; }, 200);
    size_t cCollections = 0;
    for (const auto& call : qorscript::Calls())
        if (call.parms.zova_call_type == ZOVA_CALL_COLLECT) cCollections++;
    EXPECT_EQ(cCollections, qorscript::Requests().size() - 1); /* the readers' own */
    EXPECT_TRUE(pmtest::TakeBoxes().empty());
    EXPECT_EQ(OwnerText(ID_BALANCE), "100");
}

}  // namespace
