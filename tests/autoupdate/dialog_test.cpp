/*
 * dialog_test.cpp — the auto-update dialog on its own: the generated
 * transactions, the heading lines and entries column by column, the record
 * it copies from its owner into its first request, the colours of its
 * owner-drawn entries, the buttons, and a state that cannot be allocated.
 */
#include "tests/autoupdate/autotest.h"

#include <cstdlib>

using namespace autotest;

namespace {

/* ------------------------------------------------------------ generation */

TEST(AutoReduceAmount, CutsARawDrawToAtMostTwoDigits) {
    // Amounts up to 99 pass unchanged and larger ones keep their two leading digits, so 100 gives
    // 10, 9999 gives 99 and 32767 gives 32. The pairs sit on both sides of each change in digit
    // count, with the largest SHORT last.
    const struct {
        SHORT sRaw;
        SHORT sAmount;
    } kCases[] = {{0, 0},     {99, 99},   {100, 10},   {999, 99},
                  {1000, 10}, {9999, 99}, {10000, 10}, {32767, 32}};
    for (const auto& c : kCases) EXPECT_EQ(AutoReduceAmount(c.sRaw), c.sAmount) << c.sRaw;
}

// These five draws are the raw material of the first entries below. Cut by AutoReduceAmount they
// become 41, 18, 63, 26 and 19, which are the credit and debit of transactions 0 and 1 and the
// credit of transaction 2.
TEST(AutoRandom, StartsTheSequenceAtOne) {
    // The generator keeps its position between uses, so the expected values hold only from a
    // restarted sequence.
    AutoRestartSequence();
    const SHORT kFirst[] = {41, 18467, 6334, 26500, 19169};
    for (SHORT s : kFirst) EXPECT_EQ(AutoRandom(), s);
}

using AutoDialogTest = AutoUpdateTest;

TEST_F(AutoDialogTest, FirstDialogOfARunListsTheKnownTransactions) {
    ASSERT_NE(OpenAutoUpdate(), NULLHANDLE);
    ASSERT_EQ(LONGFROMMR(WinSendMsg(ListBox(), LM_QUERYITEMCOUNT, MPVOID, MPVOID)),
              AUTO_TRANSACTION_COUNT);
    // Each pair is credit, then debit, and takes two successive draws.
    const Amounts kFirstFive[] = {{41, 18}, {63, 26}, {19, 15}, {11, 29}, {26, 24}};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(EntryText(i), Entry(i, kFirstFive[i])) << i;
    // An unconfirmed entry has the number at column 0, the credit at 6 and the debit at 12. The 14
    // characters written so far plus 17 blanks make 31, leaving the columns under "Balance" and
    // "updated" empty.
    EXPECT_EQ(EntryText(7), "7     99    49" + std::string(17, ' '));
}

TEST_F(AutoDialogTest, EveryEntryPlacesItsNumbersInTheirColumns) {
    ASSERT_NE(OpenAutoUpdate(), NULLHANDLE);
    // The argument selects the block of transactions: 0 is what the first dialog after a restart
    // lists, 1 what the next one lists.
    std::vector<Amounts> reference = ReferenceTransactions(0);
    for (int i = 0; i < AUTO_TRANSACTION_COUNT; ++i) {
        std::string entry = EntryText(i);
        ASSERT_EQ(entry.size(), (size_t)AUTO_ENTRY_LENGTH) << i;
        EXPECT_EQ(entry, Entry(i, reference[i])) << i;
        // The item handle marks confirmation: 0 until the reply has been handled, 1 afterwards.
        EXPECT_EQ(EntryHandle(i), 0u) << i;
    }
}

TEST_F(AutoDialogTest, SecondDialogContinuesTheSequence) {
    ASSERT_NE(OpenAutoUpdate(), NULLHANDLE);
    // Destroying the dialog must not rewind the generator. The second dialog has to start where
    // the first one's draws ended.
    WinDestroyWindow(hwndAuto);
    ASSERT_NE(OpenAutoUpdate(), NULLHANDLE);
    std::vector<Amounts> second = ReferenceTransactions(1);
    for (int i = 0; i < AUTO_TRANSACTION_COUNT; ++i) EXPECT_EQ(EntryText(i), Entry(i, second[i]));
    // Catches a sequence that restarted with the new dialog, which would show 41 and 18 again in
    // the first entry.
    EXPECT_NE(EntryText(0), Entry(0, {41, 18}));
}

TEST_F(AutoDialogTest, HeadingLinesNameTheColumns) {
    ASSERT_NE(OpenAutoUpdate(), NULLHANDLE);
    // Line places each text at the given column of a blank line. Columns 0, 6 and 12 of the second
    // heading are the ones the entries use for number, credit and debit.
    EXPECT_EQ(pmtest::Text(Control(ID_AUTO_HEADING1)),
              Line(AUTO_HEADING_LENGTH, {{0, "Trans"}, {28, "Server"}}));
    EXPECT_EQ(pmtest::Text(Control(ID_AUTO_HEADING2)),
              Line(AUTO_HEADING_LENGTH,
                   {{0, "no."}, {6, "CR"}, {12, "DR"}, {18, "Balance"}, {28, "updated"}}));
}

/* The headings stand over the columns only if they are drawn in the very
 * font of the list, one whose characters are all equally wide. */
TEST_F(AutoDialogTest, HeadingsAndListShareTheMonospacedFont) {
    ASSERT_NE(OpenAutoUpdate(), NULLHANDLE);
    FONTMETRICS fmList{};
    // The list box has to come first: its pass fills fmList, and the two headings are then
    // compared with it.
    for (USHORT id : {ID_AUTO_LISTBOX, ID_AUTO_HEADING1, ID_AUTO_HEADING2}) {
        char szFont[64] = "";
        ULONG idFound = 0;
        WinQueryPresParam(Control(id), PP_FONTNAMESIZE, 0, &idFound, sizeof szFont, szFont, 0);
        EXPECT_STREQ(szFont, "10.System Monospaced") << id;

        FONTMETRICS fm{};
        HPS hps = WinGetPS(Control(id));
        ASSERT_TRUE(GpiQueryFontMetrics(hps, sizeof fm, &fm)) << id;
        WinReleasePS(hps);
        if (id == ID_AUTO_LISTBOX) fmList = fm;
        EXPECT_STREQ(fm.szFacename, fmList.szFacename) << id;
        EXPECT_EQ(fm.lAveCharWidth, fmList.lAveCharWidth) << id;
        // The widest character increment equals the average width only when no character is wider
        // than the others.
        EXPECT_EQ(fm.lMaxCharInc, fm.lAveCharWidth) << id << " is not monospaced";
        // The nominal size is in tenths of a point, so 100 matches the "10." of the font name.
        EXPECT_EQ(fm.sNominalPointSize, 100) << id;
    }
}

/* The template's frame and its six controls, in template order. */
TEST_F(AutoDialogTest, TemplateGivesTheFrameAndItsControls) {
    ASSERT_NE(OpenAutoUpdate(), NULLHANDLE);
    EXPECT_EQ(pmtest::Text(hwndAuto), "Customer Record - Auto update");
    EXPECT_EQ(WinQueryWindowULong(hwndAuto, QWL_STYLE), 0x94000090u);
    const struct {
        USHORT id;
        const char* pszText;
        ULONG flStyle;
    } kControls[] = {
        {ID_AUTO_LISTBOX, "", 0x80020002u},       {ID_AUTO_HEADING1, nullptr, 0x80010401u},
        {ID_AUTO_HEADING2, nullptr, 0x80010401u}, {ID_AUTO_START, "Start", 0x80020000u},
        {ID_AUTO_STOP, "Stop", 0x80020400u},      {ID_AUTO_CANCEL, "Cancel", 0x80020000u},
    };
    for (const auto& c : kControls) {
        ASSERT_NE(Control(c.id), NULLHANDLE) << c.id;
        ULONG flStyle = WinQueryWindowULong(Control(c.id), QWL_STYLE);
        if (c.id == ID_AUTO_STOP) flStyle |= WS_DISABLED; /* disabled at initialisation */
        // The disabled bit is masked out because it reflects the run-time state of a button, while
        // the table holds the template's style.
        EXPECT_EQ(flStyle & ~WS_DISABLED, c.flStyle) << c.id;
        // A null text skips the comparison; the two headings have their texts checked column by
        // column in HeadingLinesNameTheColumns.
        if (c.pszText) {
            EXPECT_EQ(pmtest::Text(Control(c.id)), c.pszText) << c.id;
        }
    }
}

/* Initialisation leaves the focus to the platform: the first tab stop, the
 * list; Tab then passes over the disabled Stop. */
TEST_F(AutoDialogTest, FocusStartsOnTheListAndTabSkipsTheDisabledStop) {
    ASSERT_NE(OpenAutoUpdate(), NULLHANDLE);
    EXPECT_EQ(pmtest::Focus(), ListBox());
    // The expected focus after each Tab: from the list to Start, past Stop to Cancel, then round
    // to the list again.
    for (USHORT id : {ID_AUTO_START, ID_AUTO_CANCEL, ID_AUTO_LISTBOX}) {
        pmtest::Key(pmtest::Focus(), VK_TAB);
        pmtest::WaitIdle();
        EXPECT_EQ(pmtest::Focus(), Control(id)) << id;
    }
}

TEST_F(AutoDialogTest, OpensReadyWithStopDisabled) {
    ASSERT_NE(OpenAutoUpdate(), NULLHANDLE);
    EXPECT_EQ(Buttons(), kReady);
    EXPECT_EQ(State()->sListBoxIndex, 0);
    EXPECT_EQ(State()->fStopAutoUpdate, 0);
    // Opening the dialog makes no library call; the first one comes with Start.
    EXPECT_TRUE(qorscript::Calls().empty());
}

/* --------------------------------------------- the record from the owner */

struct OwnerCase {
    // Becomes the suffix of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    std::vector<std::pair<USHORT, std::string>> fields;
    // Stored in the owner's QWL_USER window word before the dialog opens; it decides which program
    // name the request carries.
    ULONG ServerType;
    const char* pszProgram;
    std::string expected; /* the first request's 131 bytes */
};

/* A communication area built from its pieces in wire form. */
std::string Area(const std::string& surname, int keySize, const std::string& account,
                 const std::string& first, const std::string& address, int balance) {
    // Pads text to a fixed width. The text must not be longer than the width, since the
    // subtraction is unsigned and would wrap. A text of exactly the full width gets no fill and so
    // no terminator.
    auto field = [](const std::string& text, size_t width, char fill) {
        return text + std::string(width - text.size(), fill);
    };
    std::string bytes = "31";
    // The key size goes low byte first, unlike the balance below, which goes high byte first. A
    // key size of 5 becomes 05 00, while a balance of 123 becomes 00 7B.
    bytes += (char)(keySize & 0xFF);
    bytes += (char)((keySize >> 8) & 0xFF);
    // The account number precedes the surname here, although the parameters come in another order.
    // These three fields are filled with zero bytes, the address with blanks.
    bytes += field(account, 5, '\0') + field(surname, 15, '\0') + field(first, 10, '\0');
    bytes += field(address, 45, ' ');
    bytes += (char)(((uint16_t)balance) >> 8);
    bytes += (char)(((uint16_t)balance) & 0xFF);
    // The 50 zero bytes complete the length: 2 + 2 + 5 + 15 + 10 + 45 + 2 + 50 = 131.
    return bytes + std::string(50, '\0');
}

// Runs the one test below once for each OwnerCase, on the same fixture as the other dialog tests.
class AutoOwnerTest : public AutoUpdateTest, public ::testing::WithParamInterface<OwnerCase> {};

TEST_P(AutoOwnerTest, FirstRequestCarriesTheOwnersRecordAndTheFirstTransaction) {
    const OwnerCase& c = GetParam();
    SetOwnerFields(c.fields);
    WinSetWindowULong(hwndOwner, QWL_USER, c.ServerType);
    ASSERT_NE(OpenAutoUpdate(), NULLHANDLE);
    Press(ID_AUTO_START);

    auto requests = qorscript::Requests();
    // No reply has been delivered, so the run waits after its first transaction and exactly one
    // request exists.
    ASSERT_EQ(requests.size(), 1u);
    const ZOVAPARMS& parms = requests[0].parms;
    EXPECT_EQ(qorscript::Bytes(requests[0]), c.expected);
    // The program name is filled to eight bytes with zeros, not blanks. An unknown server type
    // therefore gives eight zero bytes.
    EXPECT_EQ(std::string(parms.zova_program_name, 8),
              std::string(c.pszProgram) + std::string(8 - strlen(c.pszProgram), '\0'));
    EXPECT_EQ((long)parms.zova_call_type, 518);
    EXPECT_EQ((long)parms.zova_commarea_length, 131);
    // The reply is announced to the dialog itself, as the message whose number is checked next.
    EXPECT_EQ((ULONG)parms.zova_async_notify.window_handle, hwndAuto);
    EXPECT_EQ((long)parms.zova_message_id, 0x1004);
    EXPECT_EQ((long)parms.zova_extend_mode, 0);
    EXPECT_EQ((long)parms.zova_timeout, 0);
    EXPECT_EQ((long)parms.zova_luw_token, 0);
}

// The address is three lines of 15 characters, so the third starts at column 30. The second line,
// left empty by the owner, stays as 15 blanks.
const std::string kLeedsAddress = Line(45, {{0, "1 High St"}, {30, "Leeds"}});

// Each expected balance is the owner's balance plus the first transaction, 41 - 18 = 23: 100 gives
// 123, an empty field counts as 0 and gives 23, -12 gives 11, "12a" is read as 12 and gives 35,
// and 9999 gives 10022. The key size is the length of the surname, which is sent in upper case
// while the first name stays as typed.
INSTANTIATE_TEST_SUITE_P(
    Owner, AutoOwnerTest,
    ::testing::Values(
        OwnerCase{"SurnameInUpperCaseFirstNameAsTyped",
                  {{ID_SURNAME, "smith"},
                   {ID_FIRST_NAME, "John"},
                   {ID_ADDRESS1, "1 High St"},
                   {ID_ADDRESS3, "Leeds"},
                   {ID_ACCOUNT_NO, "00042"},
                   {ID_BALANCE, "100"}},
                  0,
                  "ZURURAVI",
                  Area("SMITH", 5, "00042", "John", kLeedsAddress, 123)},
        OwnerCase{"EmptyBalanceStartsAtZero",
                  {{ID_SURNAME, "Lee"},
                   {ID_FIRST_NAME, "Ann"},
                   {ID_ADDRESS1, "Mill Lane"},
                   {ID_ACCOUNT_NO, "7"}},
                  6,
                  "VUDODER",
                  Area("LEE", 3, "7", "Ann", "Mill Lane", 23)},
        OwnerCase{"NegativeBalance",
                  {{ID_SURNAME, "Lee"}, {ID_ADDRESS1, "Mill Lane"}, {ID_BALANCE, "-12"}},
                  5,
                  "VELMNT",
                  Area("LEE", 3, "", "", "Mill Lane", 11)},
        OwnerCase{"BalanceEndsAtTheFirstNonDigit",
                  {{ID_SURNAME, "Lee"}, {ID_ADDRESS1, "Mill Lane"}, {ID_BALANCE, "12a"}},
                  1,
                  "VELMAIX",
                  Area("LEE", 3, "", "", "Mill Lane", 35)},
        OwnerCase{"FullWidthTextsHaveNoTerminator",
                  {{ID_SURNAME, "abcdefghijklmno"},
                   {ID_FIRST_NAME, "Maximilian"},
                   {ID_ADDRESS1, "123456789012345"},
                   {ID_ADDRESS2, "abcdefghijklmno"},
                   {ID_ADDRESS3, "ABCDEFGHIJKLMNO"},
                   {ID_ACCOUNT_NO, "12345"},
                   {ID_BALANCE, "9999"}},
                  2,
                  "VELM400",
                  Area("ABCDEFGHIJKLMNO", 15, "12345", "Maximilian",
                       "123456789012345abcdefghijklmnoABCDEFGHIJKLMNO", 10022)},
        OwnerCase{"UnknownServerTypeSendsAnEmptyName",
                  {{ID_SURNAME, "Lee"}, {ID_ADDRESS1, "Mill Lane"}, {ID_BALANCE, "0"}},
                  12,
                  "",
                  Area("LEE", 3, "", "", "Mill Lane", 23)}),
    [](const ::testing::TestParamInfo<OwnerCase>& param) { return std::string(param.param.name); });

TEST_F(AutoDialogTest, RequestCarriesTheCredentialSettingsBlankFilled) {
    setenv("PELMIC_USERID", "oper1", 1);
    setenv("PELMIC_PASSWORD", "pass", 1);
    SetOwnerFields({{ID_SURNAME, "Lee"}, {ID_ADDRESS1, "Mill Lane"}, {ID_BALANCE, "1"}});
    ASSERT_NE(OpenAutoUpdate(), NULLHANDLE);
    Press(ID_AUTO_START);
    // The request has already been recorded by now, so the settings can be removed to keep them
    // from reaching later tests.
    unsetenv("PELMIC_USERID");
    unsetenv("PELMIC_PASSWORD");

    auto requests = qorscript::Requests();
    ASSERT_EQ(requests.size(), 1u);
    // Unlike the program name, both credentials are filled to eight characters with blanks.
    EXPECT_EQ(std::string(requests[0].parms.zova_userid, 8), "oper1   ");
    EXPECT_EQ(std::string(requests[0].parms.zova_password, 8), "pass    ");
}

/* ------------------------------------------------------------- drawing */

using AutoDrawTest = AutoUpdateTest;

TEST_F(AutoDrawTest, UnconfirmedEntriesAreBlackOnYellowAndSelectingChangesNothing) {
    ASSERT_NE(OpenAutoUpdate(), NULLHANDLE);
    pmtest::WaitIdle();
    // Row measures how much of a list row has each of the two given colours. A readable entry
    // shows both, with more background than text.
    RowColours before = Row(0, kYellow, kBlack);
    EXPECT_GT(before.background, before.foreground);
    EXPECT_GT(before.foreground, 0);

    RECTL rcl;
    WinQueryWindowRect(ListBox(), &rcl);
    LONG cyItem = LONGFROMMR(WinSendMsg(hwndAuto, WM_MEASUREITEM, MPVOID, MPVOID));
    // Window coordinates start at the bottom left, so the topmost row is reached by going down
    // from yTop; half an item height lands in its middle.
    pmtest::Click(ListBox(), 1, 30, (int)(rcl.yTop - 2 - cyItem / 2));
    pmtest::WaitIdle();
    RowColours after = Row(0, kYellow, kBlack);
    // Equal amounts of both colours before and after the click show that a selected entry is not
    // drawn inverted or highlighted.
    EXPECT_EQ(after.background, before.background);
    EXPECT_EQ(after.foreground, before.foreground);
}

TEST_F(AutoDrawTest, ConfirmedEntryIsWhiteOnBlue) {
    SetOwnerFields({{ID_SURNAME, "Lee"}, {ID_ADDRESS1, "Mill Lane"}, {ID_BALANCE, "100"}});
    ASSERT_NE(OpenAutoUpdate(), NULLHANDLE);
    Press(ID_AUTO_START);
    auto requests = qorscript::Requests();
    ASSERT_EQ(requests.size(), 1u);
    // Stop comes before the reply on purpose: halting the run does not discard the outstanding
    // transaction, whose reply still confirms entry 0.
    Press(ID_AUTO_STOP);
    ASSERT_TRUE(qorscript::Deliver(requests[0], qorscript::ReplyFrom(requests[0], '0')));
    pmtest::WaitIdle();

    EXPECT_EQ(EntryHandle(0), 1u);
    RowColours confirmed = Row(0, kBlue, kWhite);
    EXPECT_GT(confirmed.background, confirmed.foreground);
    EXPECT_GT(confirmed.foreground, 0);
    // No yellow may remain in the confirmed row, while the next row, still unconfirmed, keeps it.
    EXPECT_EQ(Row(0, kYellow, kBlack).background, 0);
    EXPECT_GT(Row(1, kYellow, kBlack).background, 0);
}

TEST_F(AutoDrawTest, EntryHeightIsEmHeightPlusMaxAscender) {
    ASSERT_NE(OpenAutoUpdate(), NULLHANDLE);
    FONTMETRICS fm;
    HPS hps = WinGetPS(ListBox());
    ASSERT_TRUE(GpiQueryFontMetrics(hps, sizeof fm, &fm));
    WinReleasePS(hps);
    // The dialog answers the measuring message on behalf of its list, so the metrics are taken
    // from the list's own presentation space.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(hwndAuto, WM_MEASUREITEM, MPVOID, MPVOID)),
              fm.lEmHeight + fm.lMaxAscender);
    // Keeps the comparison above from passing on metrics that are all zero.
    EXPECT_GT(fm.lEmHeight, 0);
}

/* ------------------------------------------------------------ commands */

TEST_F(AutoDialogTest, StartRunsAndStopHaltsWithoutCancellingTheRequest) {
    SetOwnerFields({{ID_SURNAME, "Lee"}, {ID_ADDRESS1, "Mill Lane"}, {ID_BALANCE, "0"}});
    ASSERT_NE(OpenAutoUpdate(), NULLHANDLE);
    Press(ID_AUTO_START);
    EXPECT_EQ(Buttons(), kRunning);
    EXPECT_EQ(State()->fStopAutoUpdate, 0);
    EXPECT_EQ(qorscript::Requests().size(), 1u);

    Press(ID_AUTO_STOP);
    EXPECT_EQ(Buttons(), kStopped);
    EXPECT_EQ(State()->fStopAutoUpdate, 1);
    // Still the single call made by Start: Stop sets the flag and leaves the library alone, so the
    // request stays outstanding.
    EXPECT_EQ(qorscript::Calls().size(), 1u);
}

TEST_F(AutoDialogTest, CancelEndsTheDialogWithoutSending) {
    ASSERT_NE(OpenAutoUpdate(), NULLHANDLE);
    Press(ID_AUTO_CANCEL);
    // Ending a dialog may hide the window without destroying it, so either outcome counts. The
    // handle is tested first so that visibility is asked only of a window that still exists.
    EXPECT_TRUE(!WinIsWindow(habMainThread, hwndAuto) || !pmtest::IsVisible(hwndAuto));
    EXPECT_TRUE(qorscript::Calls().empty());
}

/* The owner's "Auto update" button runs the modal dialog; with no memory for
 * the state the dialog tells the owner and goes away at once. */
TEST_F(AutoDialogTest, StateThatCannotBeAllocatedEndsTheDialogAndStillTakesItsDraws) {
    SetOwnerFields({{ID_SURNAME, "Lee"}, {ID_ADDRESS1, "Mill Lane"}, {ID_BALANCE, "5"}});
    // Makes just the next allocation of the state fail, so the dialog opened further down
    // succeeds.
    AutoFailStateAllocations(1);
    // The message is sent, not posted, so the call returns only after the modal dialog has ended.
    WinSendMsg(hwndOwner, WM_COMMAND, MPFROMSHORT(ID_AUTO_UPDATE_BUTTON),
               MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
    pmtest::WaitIdle();

    ExpectOneErrorBox("Insufficient memory", "Customer record Auto-update", hwndOwner);
    EXPECT_TRUE(pmtest::TopLevelWindows("Customer Record - Auto update").empty());
    EXPECT_TRUE(qorscript::Calls().empty());
    EXPECT_EQ(OwnerText(ID_BALANCE), "5");

    ASSERT_NE(OpenAutoUpdate(), NULLHANDLE);
    // The failed dialog listed nothing but still used up its block of draws, two for each of the
    // 50 transactions. The next dialog therefore shows the second block, just as if the first had
    // opened normally.
    std::vector<Amounts> second = ReferenceTransactions(1);
    for (int i = 0; i < AUTO_TRANSACTION_COUNT; ++i) EXPECT_EQ(EntryText(i), Entry(i, second[i]));
}

}  // namespace
