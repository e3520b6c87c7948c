/*
 * cycle_test.cpp — the run of transactions with replies scripted one at a
 * time, so that a transaction can be held outstanding while the operator
 * presses Stop or Start, and so that replies the server programs never give
 * (a 50-character response, a failing collection) can be delivered.
 */
#include "tests/autoupdate/autotest.h"

#include "commarea/commfield.h"
#include "pm/testing/inspect.h"

#include <fstream>
#include <unistd.h>

using namespace autotest;

namespace {

class AutoCycleTest : public AutoUpdateTest {
protected:
    /* An owner record with the balance given, and its dialog open. */
    void OpenWithBalance(const std::string& balance) {
        SetOwnerFields({{ID_SURNAME, "Lee"},
                        {ID_FIRST_NAME, "Ann"},
                        {ID_ADDRESS1, "Mill Lane"},
                        {ID_ACCOUNT_NO, "00007"},
                        {ID_BALANCE, balance}});
        ASSERT_NE(OpenAutoUpdate(), NULLHANDLE);
    }

    qorscript::Call LastRequest() {
        auto requests = qorscript::Requests();
        EXPECT_FALSE(requests.empty());
        return requests.empty() ? qorscript::Call{} : requests.back();
    }

    /* Answers the outstanding request with a reply of verdict chVerdict. */
    void Reply(char chVerdict = '0', const char* pszResponse = "") {
        qorscript::Call request = LastRequest();
        ASSERT_TRUE(
            qorscript::Deliver(request, qorscript::ReplyFrom(request, chVerdict, pszResponse)));
        pmtest::WaitIdle();
    }

    /* Start, then confirmations until request n is the outstanding one. */
    void RunUntilOutstanding(int n) {
        Press(ID_AUTO_START);
        for (int i = 0; i < n; ++i) Reply();
        ASSERT_EQ(qorscript::Requests().size(), (size_t)n + 1);
    }

    /* Ends this case's dialog, so that the next case of a table starts as
     * the first dialog of a run. */
    void CloseForNextCase() {
        WinDestroyWindow(hwndAuto);
        pmtest::WaitIdle();
        pmtest::TakeBoxes();
        qorscript::Reset();
        AutoRestartSequence();
    }

    /* The balance after transactions 0..n-1 of the first dialog. */
    static int BalanceAfter(int start, int n) {
        std::vector<Amounts> reference = ReferenceTransactions(0);
        for (int i = 0; i < n; ++i) start += reference[i].credit - reference[i].debit;
        return start;
    }
};

/* ------------------------------------------------------- confirmations */

TEST_F(AutoCycleTest, EachConfirmationShowsTheBalanceMarksTheEntryAndScrollsFromEntry4) {
    OpenWithBalance("100");
    std::vector<Amounts> reference = ReferenceTransactions(0);
    Press(ID_AUTO_START);
    const int kShown[] = {123, 160, 164, 146, 148, 177};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(SentBalance(LastRequest()), kShown[i]) << i;
        Reply();
        EXPECT_EQ(OwnerText(ID_BALANCE), std::to_string(kShown[i])) << i;
        EXPECT_EQ(EntryText(i), ConfirmedEntry(i, reference[i], kShown[i])) << i;
        EXPECT_EQ(EntryHandle(i), 1u) << i;
        EXPECT_EQ(EntryHandle(i + 1), 0u) << i;
        EXPECT_EQ(EntryText(i + 1), Entry(i + 1, reference[i + 1])) << i;
        EXPECT_EQ(TopIndex(), i > 3 ? i - 3 : 0) << i;
        EXPECT_EQ(State()->sListBoxIndex, i + 1);
    }
    EXPECT_EQ(EntryText(0), "0     41    18    123       Yes");
    EXPECT_EQ(Buttons(), kRunning);
}

TEST_F(AutoCycleTest, EveryVerdictButOneCountsAsConfirmation) {
    for (char chVerdict : {'0', ' ', '\0', '2'}) {
        OpenWithBalance("100");
        Press(ID_AUTO_START);
        Reply(chVerdict);
        EXPECT_EQ(OwnerText(ID_BALANCE), "123") << (int)chVerdict;
        EXPECT_EQ(EntryHandle(0), 1u) << (int)chVerdict;
        EXPECT_TRUE(pmtest::TakeBoxes().empty());
        CloseForNextCase();
    }
}

TEST_F(AutoCycleTest, BalanceOfTheReplyIsNotUsed) {
    OpenWithBalance("100");
    Press(ID_AUTO_START);
    qorscript::Call request = LastRequest();
    _COMMAREA reply = qorscript::ReplyFrom(request, '0');
    reply.sBalance = 0x0F27; /* bytes 0x27 0x0F: 9999 */
    ASSERT_TRUE(qorscript::Deliver(request, reply));
    pmtest::WaitIdle();
    EXPECT_EQ(OwnerText(ID_BALANCE), "123");
    EXPECT_EQ(SentBalance(LastRequest()), 160);
}

TEST_F(AutoCycleTest, NegativeBalanceIsShownWithItsSign) {
    OpenWithBalance("-30");
    Press(ID_AUTO_START);
    Reply();
    EXPECT_EQ(OwnerText(ID_BALANCE), "-7");
    EXPECT_EQ(EntryText(0).substr(18), "-7        Yes");
}

/* After the fiftieth confirmation nothing is posted, stopped or not. */
TEST_F(AutoCycleTest, FiftiethConfirmationFinishesTheRun) {
    for (bool fStopFirst : {false, true}) {
        OpenWithBalance("100");
        RunUntilOutstanding(49);
        if (fStopFirst) Press(ID_AUTO_STOP);
        Reply();
        EXPECT_EQ(Buttons(), kFinished) << fStopFirst;
        EXPECT_EQ(State()->sListBoxIndex, 50);
        EXPECT_EQ(OwnerText(ID_BALANCE), std::to_string(BalanceAfter(100, 50)));
        /* The list has scrolled to its end (the list box keeps its last
         * page full, so the top index may stop short of 46). */
        EXPECT_LE(TopIndex(), 46);
        EXPECT_GT(TopIndex(), 40);

        WinSendMsg(hwndAuto, WM_COMMAND, MPFROMSHORT(ID_AUTO_START),
                   MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
        WinPostMsg(hwndAuto, UM_AUTO_UPDATE, MPVOID, MPVOID);
        pmtest::WaitIdle();
        EXPECT_EQ(qorscript::Requests().size(), 50u);
        EXPECT_EQ(Buttons(), kFinished);
        EXPECT_TRUE(pmtest::TakeBoxes().empty());

        CloseForNextCase();
    }
}

/* A screen reader hears each row as the text drawn in it, the balance and
 * "Yes" once the server confirmed it; the dialog's controls in template
 * order. */
TEST_F(AutoCycleTest, AScreenReaderHearsTheRowsOfAFinishedRun) {
    OpenWithBalance("100");
    std::vector<Amounts> reference = ReferenceTransactions(0);
    RunUntilOutstanding(49);
    std::vector<pmtest::Accessible> rows = pmtest::AccessibleChildren(ListBox());
    ASSERT_EQ(rows.size(), 50u);
    EXPECT_EQ(rows[49].name, "49 " + std::to_string(reference[49].credit) + " " +
                                 std::to_string(reference[49].debit));
    Reply();
    ASSERT_EQ(Buttons(), kFinished);

    EXPECT_EQ(pmtest::AccessibleOf(ListBox()).role, "List");
    rows = pmtest::AccessibleChildren(ListBox());
    ASSERT_EQ(rows.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].role, "ListItem");
        std::string spoken = std::to_string(i) + " " + std::to_string(reference[i].credit) + " " +
                             std::to_string(reference[i].debit) + " " +
                             std::to_string(BalanceAfter(100, i + 1)) + " Yes";
        EXPECT_EQ(rows[i].name, spoken);
    }
    EXPECT_EQ(rows[0].name, "0 41 18 123 Yes");

    std::vector<pmtest::Accessible> kids = pmtest::AccessibleChildren(hwndAuto);
    ASSERT_EQ(kids.size(), 6u);
    const char* roles[] = {"List", "StaticText", "StaticText", "Button", "Button", "Button"};
    const char* names[] = {"", nullptr, nullptr, "Start", "Stop", "Cancel"};
    for (size_t i = 0; i < kids.size(); ++i) {
        EXPECT_EQ(kids[i].role, roles[i]) << i;
        if (names[i]) {
            EXPECT_EQ(kids[i].name, names[i]) << i;
        }
    }
    EXPECT_EQ(kids[1].name.substr(0, 5), "Trans");
    EXPECT_TRUE(kids[3].fDisabled && kids[4].fDisabled);  // Start and Stop, finished
    EXPECT_FALSE(kids[5].fDisabled);
}

/* ------------------------------------------------------ Stop and Start */

TEST_F(AutoCycleTest, StopWhileTransaction7IsOutstandingLetsItCompleteAndSendsNoMore) {
    OpenWithBalance("100");
    RunUntilOutstanding(7);
    Press(ID_AUTO_STOP);
    EXPECT_EQ(Buttons(), kStopped);

    Reply();
    EXPECT_EQ(EntryHandle(7), 1u);
    EXPECT_EQ(State()->sListBoxIndex, 8);
    EXPECT_EQ(OwnerText(ID_BALANCE), std::to_string(BalanceAfter(100, 8)));
    EXPECT_EQ(qorscript::Requests().size(), 8u);
    EXPECT_EQ(Buttons(), kStopped);

    Press(ID_AUTO_START);
    ASSERT_EQ(qorscript::Requests().size(), 9u);
    EXPECT_EQ(SentBalance(LastRequest()), BalanceAfter(100, 9));
    EXPECT_EQ(Buttons(), kRunning);
}

/* Start while 7 is still outstanding builds nothing from the area; the run
 * goes on by itself once 7's reply has been handled. */
TEST_F(AutoCycleTest, StartWhileTransaction7IsOutstandingWaitsForItsReply) {
    OpenWithBalance("100");
    RunUntilOutstanding(7);
    Press(ID_AUTO_STOP);
    Press(ID_AUTO_START);
    EXPECT_EQ(Buttons(), kRunning);
    EXPECT_EQ(qorscript::Requests().size(), 8u);

    Reply();
    EXPECT_EQ(EntryHandle(7), 1u);
    auto requests = qorscript::Requests();
    ASSERT_EQ(requests.size(), 9u);
    EXPECT_EQ(SentBalance(requests[8]), BalanceAfter(100, 9));
    Reply();
    EXPECT_EQ(OwnerText(ID_BALANCE), std::to_string(BalanceAfter(100, 9)));
    EXPECT_EQ(qorscript::Requests().size(), 10u);
}

/* ------------------------------------------------------------ failures */

struct RefusalCase {
    bool fStoppedBefore;
    std::vector<bool> buttons;
};

TEST_F(AutoCycleTest, RefusalShowsTheFirst49CharactersAndKeepsTheEntry) {
    // clang-format off
    const RefusalCase kCases[] = {{false, {true, false, false}}, {true, {true, false, true}}};
    // clang-format on
    const std::string response50(50, 'R');
    for (const RefusalCase& c : kCases) {
        OpenWithBalance("100");
        RunUntilOutstanding(2);
        if (c.fStoppedBefore) Press(ID_AUTO_STOP);
        qorscript::Call request = LastRequest();
        _COMMAREA reply = qorscript::ReplyFrom(request, '1');
        memcpy(reply.szResponse, response50.data(), 50);
        ASSERT_TRUE(qorscript::Deliver(request, reply));
        pmtest::WaitIdle();

        ExpectOneErrorBox("Customer record could not be auto updated on remote system.\n" +
                              std::string(49, 'R'),
                          "Customer record auto update error", hwndAuto);
        EXPECT_EQ(Buttons(), c.buttons) << c.fStoppedBefore;
        EXPECT_EQ(EntryHandle(2), 0u);
        EXPECT_EQ(EntryText(2), Entry(2, {19, 15}));
        EXPECT_EQ(State()->sListBoxIndex, 2);
        EXPECT_EQ(OwnerText(ID_BALANCE), "160");

        /* Start sends the same entry again, its amounts applied once. */
        Press(ID_AUTO_START);
        EXPECT_EQ(SentBalance(LastRequest()), 164);
        EXPECT_EQ(qorscript::Bytes(LastRequest()), qorscript::Bytes(request));

        CloseForNextCase();
    }
}

struct CallFailureCase {
    const char* name;
    int16_t sCallType; /* the call that fails */
    const char* pszText;
};

TEST_F(AutoCycleTest, LibraryCallFailureHaltsAndStartRetriesTheSameTransaction) {
    // clang-format off
    const CallFailureCase kCases[] = {
        {"request", ZOVA_CALL_REQUEST, "ZOVA call failure in AutoUM_AUTO_UPDATE"},
        {"collection", ZOVA_CALL_COLLECT, "ZOVA call failure in AutoUM_NOTIFY_AUTO_UPDATE"},
    };
    // clang-format on
    for (const CallFailureCase& c : kCases) {
        OpenWithBalance("100");
        RunUntilOutstanding(1);
        Reply();
        /* Transaction 2 is outstanding: either its collection fails, or it
         * is confirmed and the request of transaction 3 fails. */
        qorscript::FailNext(QOR_ERR_TRANSPORT, c.sCallType);
        Reply();

        ExpectOneErrorBox(c.pszText, "Customer record error", hwndAuto);
        EXPECT_EQ(Buttons(), kStopped) << c.name;
        int indexAfter = c.sCallType == ZOVA_CALL_REQUEST ? 3 : 2;
        EXPECT_EQ(State()->sListBoxIndex, indexAfter) << c.name;
        EXPECT_EQ(EntryHandle(indexAfter), 0u) << c.name;
        EXPECT_EQ(OwnerText(ID_BALANCE), std::to_string(BalanceAfter(100, indexAfter)));

        size_t cBefore = qorscript::Requests().size();
        Press(ID_AUTO_START);
        auto requests = qorscript::Requests();
        ASSERT_EQ(requests.size(), cBefore + 1) << c.name;
        EXPECT_EQ(SentBalance(requests.back()), BalanceAfter(100, indexAfter + 1)) << c.name;
        Reply();
        EXPECT_EQ(OwnerText(ID_BALANCE), std::to_string(BalanceAfter(100, indexAfter + 1)));

        CloseForNextCase();
    }
}

/* A running balance that would leave 16 bits halts the run before anything
 * is sent. Entry 0 adds 23, entry 3 takes 18 off. */
struct RangeCase {
    SHORT sIndex;
    SHORT sBalance;
    bool fSent;
    int sent;
};

TEST_F(AutoCycleTest, BalanceOutsideSixteenBitsIsNotSent) {
    // clang-format off
    const RangeCase kCases[] = {
        {0, 32744, true, 32767}, {0, 32745, false, 0},
        {3, -32750, true, -32768}, {3, -32751, false, 0},
    };
    // clang-format on
    for (const RangeCase& c : kCases) {
        OpenWithBalance("0");
        State()->sListBoxIndex = c.sIndex;
        State()->CommArea.sBalance = c.sBalance;
        Press(ID_AUTO_START);
        auto requests = qorscript::Requests();
        if (c.fSent) {
            ASSERT_EQ(requests.size(), 1u) << c.sBalance;
            EXPECT_EQ(SentBalance(requests[0]), c.sent);
            EXPECT_TRUE(pmtest::TakeBoxes().empty());
        } else {
            EXPECT_TRUE(requests.empty()) << c.sBalance;
            ExpectOneErrorBox("The balance would leave the range -32768 to 32767",
                              "Customer record auto update error", hwndAuto);
            EXPECT_EQ(Buttons(), kStopped);
            EXPECT_EQ(State()->sListBoxIndex, c.sIndex);
            EXPECT_EQ((int)State()->CommArea.sBalance, c.sBalance);
            EXPECT_EQ(OwnerText(ID_BALANCE), "0");
        }
        CloseForNextCase();
    }
}

/* A starting balance that 16 bits cannot hold (a reply's balance typed
 * over, e.g. 92767) is refused as Create and Update refuse it, before
 * anything is sent: it would otherwise start the run wrapped around. */
TEST_F(AutoCycleTest, StartingBalanceOutsideSixteenBitsIsRefusedBeforeAnythingIsSent) {
    struct StartCase {
        const char* balance;
        bool fRefused;
    };
    // clang-format off
    const StartCase kCases[] = {{"92767", true}, {"32768", true},  {"-32769", true},
                                {"32767", false}, {"-32768", false}};
    // clang-format on
    for (const StartCase& c : kCases) {
        SCOPED_TRACE(c.balance);
        HWND hwnd = NULLHANDLE;
        SetOwnerFields({{ID_SURNAME, "Lee"},
                        {ID_FIRST_NAME, "Ann"},
                        {ID_ADDRESS1, "Mill Lane"},
                        {ID_ACCOUNT_NO, "00007"},
                        {ID_BALANCE, c.balance}});
        hwnd = OpenAutoUpdate();
        bool fOpen = hwnd && WinIsWindow(habMainThread, hwnd);
        EXPECT_EQ(fOpen, !c.fRefused);
        if (c.fRefused) {
            ExpectOneErrorBox("The new balance is outside the range -32768 to 32767",
                              "Customer Record error", hwndOwner);
            EXPECT_EQ(pmtest::Focus(), WinWindowFromID(hwndOwner, ID_BALANCE));
        } else {
            EXPECT_TRUE(pmtest::TakeBoxes().empty());
            EXPECT_EQ((int)State()->CommArea.sBalance, atoi(c.balance));
        }
        EXPECT_TRUE(qorscript::Calls().empty());
        EXPECT_EQ(OwnerText(ID_BALANCE), c.balance);
        if (fOpen) CloseForNextCase();
    }
}

/* ------------------------------------------------------ odd messages */

TEST_F(AutoCycleTest, NotificationWithNothingOutstandingCollectsNothing) {
    OpenWithBalance("100");
    WinSendMsg(hwndAuto, UM_NOTIFY_AUTO_UPDATE, MPVOID, MPVOID);
    pmtest::WaitIdle();
    EXPECT_TRUE(qorscript::Calls().empty());
    EXPECT_TRUE(pmtest::TakeBoxes().empty());
    EXPECT_EQ(Buttons(), kReady);
}

/* Ending the dialog while transaction 3 is outstanding, as the operator can
 * (Esc, the system menu's Close, a Cancel command that still arrives): the
 * run stops at once with Start, Stop and Cancel disabled, every further
 * command is ignored, and the dialog ends only once the reply has been
 * handled as usual, so that the owner shows what the server holds. */
struct EndCase {
    const char* name;
    void (*end)(HWND hwndAuto);
};

struct OutcomeCase {
    const char* name;
    char chVerdict;     /* the reply's verdict; 0: its collection fails */
    int cApplied;       /* transactions in the owner's balance afterwards */
    const char* pszBox; /* the box the outcome shows, or null */
};

static void PressEsc(HWND hwndAuto) { pmtest::Key(hwndAuto, VK_ESC); }
static void CloseFromSystemMenu(HWND hwndAuto) {
    WinPostMsg(hwndAuto, WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE), MPFROM2SHORT(CMDSRC_MENU, FALSE));
}
static void CancelCommand(HWND hwndAuto) {
    WinPostMsg(hwndAuto, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
}

TEST_F(AutoCycleTest, DialogEndedWithATransactionOutstandingWaitsForItsReply) {
    const EndCase kEnds[] = {
        {"Esc", PressEsc}, {"Close", CloseFromSystemMenu}, {"Cancel command", CancelCommand}};
    const OutcomeCase kOutcomes[] = {
        {"confirmed", '0', 4, nullptr},
        {"refused", '1', 3, "Customer record could not be auto updated on remote system.\nLocked"},
        {"failed", 0, 3, "ZOVA call failure in AutoUM_NOTIFY_AUTO_UPDATE"},
    };
    for (const EndCase& e : kEnds) {
        for (const OutcomeCase& o : kOutcomes) {
            SCOPED_TRACE(std::string(e.name) + ", " + o.name);
            OpenWithBalance("100");
            RunUntilOutstanding(3);
            qorscript::Call request = LastRequest();

            e.end(hwndAuto);
            pmtest::WaitIdle();
            EXPECT_TRUE(pmtest::IsVisible(hwndAuto)) << "open until the reply is handled";
            EXPECT_EQ(Buttons(), (std::vector<bool>{false, false, false}));
            CancelCommand(hwndAuto);
            WinPostMsg(hwndAuto, WM_COMMAND, MPFROMSHORT(ID_AUTO_START),
                       MPFROM2SHORT(CMDSRC_OTHER, FALSE));
            PressEsc(hwndAuto);
            pmtest::WaitIdle();
            EXPECT_TRUE(pmtest::IsVisible(hwndAuto)) << "further commands are ignored";
            EXPECT_EQ(qorscript::Requests().size(), 4u);

            if (!o.chVerdict) qorscript::FailNext(QOR_ERR_TIMEOUT, ZOVA_CALL_COLLECT);
            ASSERT_TRUE(qorscript::Deliver(
                request, qorscript::ReplyFrom(request, o.chVerdict ? o.chVerdict : '0', "Locked")));
            pmtest::WaitIdle();

            EXPECT_EQ(OwnerText(ID_BALANCE), std::to_string(BalanceAfter(100, o.cApplied)));
            std::vector<pmtest::Box> boxes = pmtest::TakeBoxes();
            ASSERT_EQ(boxes.size(), o.pszBox ? 1u : 0u);
            if (o.pszBox) {
                EXPECT_EQ(boxes[0].text, o.pszBox);
            }
            EXPECT_EQ(EntryHandle(3), o.chVerdict == '0' ? 1u : 0u);
            EXPECT_FALSE(pmtest::IsVisible(hwndAuto)) << "ended once the reply was handled";
            pmtest::WaitIdle();
            EXPECT_EQ(qorscript::Requests().size(), 4u) << "no further transaction";
            CloseForNextCase();
        }
    }
}

/* --------------------------------------------------------------- trace */

// A transaction whose reply was lost may have been applied: the running
// balance is not known any more, so the run cannot go on from it. The owner
// reads its record when the dialog ends and shows what the server holds.
TEST_F(AutoCycleTest, AnUnknownOutcomeStopsTheRunAndTheOwnerReadsItsRecordWhenTheDialogEnds) {
    OpenWithBalance("100");
    RunUntilOutstanding(2);
    qorscript::FailNext(QOR_ERR_OUTCOME_UNKNOWN, ZOVA_CALL_COLLECT);
    Reply();

    ExpectOneErrorBox("ZOVA call failure in AutoUM_NOTIFY_AUTO_UPDATE\nThe update may have been "
                      "made: the run has stopped, and the record is read again when this dialog "
                      "ends",
                      "Customer record error", hwndAuto);
    EXPECT_EQ(Buttons(), kFinished) << "Start would send from a balance no longer known";
    EXPECT_EQ(State()->sListBoxIndex, 2);
    EXPECT_EQ(EntryHandle(2), 0u);
    EXPECT_EQ(OwnerText(ID_BALANCE), std::to_string(BalanceAfter(100, 2)));
    ASSERT_EQ(qorscript::Requests().size(), 3u) << "no read while the dialog is up";

    CancelCommand(hwndAuto);
    pmtest::WaitIdle();
    EXPECT_FALSE(pmtest::IsVisible(hwndAuto));
    WinDestroyWindow(hwndAuto);  // as WinDlgBox does once the dialog is dismissed
    pmtest::WaitIdle();
    auto requests = qorscript::Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests.back().CommArea.chServerState, COMM_REQ_READ);
    EXPECT_EQ(requests.back().parms.zova_async_notify.window_handle, hwndOwner);
    _COMMAREA held = qorscript::ReplyFrom(requests.back(), '0');
    CommSetBalance(&held, 555);
    ASSERT_TRUE(qorscript::Deliver(requests.back(), held));
    pmtest::WaitIdle();
    EXPECT_EQ(OwnerText(ID_BALANCE), "555");
    EXPECT_TRUE(pmtest::TakeBoxes().empty());
}

// Every other failure of the collection keeps its one line, and the owner
// reads nothing when the dialog ends.
TEST_F(AutoCycleTest, OtherCollectionFailuresKeepTheirTextAndTheOwnerReadsNothing) {
    for (uint16_t usResult : {QOR_ERR_TIMEOUT, QOR_ERR_TRANSPORT, QOR_ERR_CREDENTIALS}) {
        SCOPED_TRACE(usResult);
        OpenWithBalance("100");
        RunUntilOutstanding(1);
        qorscript::FailNext(usResult, ZOVA_CALL_COLLECT);
        Reply();
        ExpectOneErrorBox("ZOVA call failure in AutoUM_NOTIFY_AUTO_UPDATE", "Customer record error",
                          hwndAuto);
        EXPECT_EQ(Buttons(), kStopped);
        CancelCommand(hwndAuto);
        pmtest::WaitIdle();
        WinDestroyWindow(hwndAuto);
        pmtest::WaitIdle();
        EXPECT_EQ(qorscript::Requests().size(), 2u);
        CloseForNextCase();
    }
}

TEST_F(AutoCycleTest, OneTransactionWritesItsThreeTracePoints) {
    std::string dir = testenv::MakeTempDir("pelmic-autotrace");
    char szCwd[4096];
    ASSERT_NE(getcwd(szCwd, sizeof szCwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    fTraceEnabled = 1;
    OpenWithBalance("100");
    Press(ID_AUTO_START);
    Reply();
    Press(ID_AUTO_STOP);
    fTraceEnabled = 0;
    ASSERT_EQ(chdir(szCwd), 0);

    /* Each entry is a blank line, the source line, the date and the text. */
    std::ifstream trace(dir + "/pelmic.trc");
    std::vector<std::pair<std::string, std::string>> entries; /* source line, text */
    std::string line, source, date;
    while (std::getline(trace, line)) {
        if (line.rfind("File is ", 0) != 0) continue;
        source = line;
        std::getline(trace, date);
        std::getline(trace, line);
        entries.emplace_back(source, line);
    }
    /* Transaction 0 sent and collected, then transaction 1 sent; the
     * arrival of the notification itself is not traced. */
    const std::vector<std::string> kTexts = {"Initializing ZovaParms", "Before QorExternalCall",
                                             "Before QorExternalCall", "Initializing ZovaParms",
                                             "Before QorExternalCall"};
    ASSERT_EQ(entries.size(), kTexts.size());
    for (size_t i = 0; i < kTexts.size(); ++i) {
        EXPECT_EQ(entries[i].second, kTexts[i]) << i;
        EXPECT_EQ(entries[i].first.rfind("File is autocycle.cpp  Line number is ", 0), 0u)
            << entries[i].first;
    }
}

}  // namespace
