/*
 * server_test.cpp — the server selection dialog: how it opens for each
 * ServerType, the DB2 rule, what OK stores and Cancel keeps, and that the
 * dialog's next request goes to the chosen program.
 */
#include "tests/records/recordtest.h"

#include "remote/server.h"

#include "pm/testing/inspect.h"

using namespace recordtest;

namespace {

// Opens the server selection dialog from a record dialog, works it with clicks or keys, and checks
// the number left in the owner's QWL_USER window word. That number stands for a branch and
// database pair: 0 is Winchester with VSAM, 6 is Winchester with DB2, and 1 to 4 are the other
// selectable branches with VSAM. A callback given to WithServerDialog acts while the dialog is
// open and must also end it, so whatever it sees is copied to locals and compared afterwards.
// Further tests follow the number to the program named in the next request, and check the texts
// and what a screen reader is given.
const char* const kTitle = "Transaction server";
// The branches come first, then the databases. ReadState walks this list, so the expected lists in
// the tables below must keep the same order to compare equal.
const std::vector<USHORT> kRadios = {
    ID_SRV_WINCHESTER, ID_SRV_LONDON, ID_SRV_SOUTHAMPTON, ID_SRV_BIRMINGHAM, ID_SRV_PORTSMOUTH,
    ID_SRV_MANCHESTER, ID_SRV_VSAM,   ID_SRV_DB2,         ID_SRV_IMS,        ID_SRV_ORACLE};

/* What the dialog shows. */
struct SrvState {
    // Normally one branch and one database, in kRadios order. It stays empty when the stored
    // number fits no pair.
    std::vector<USHORT> checked;
    bool fDB2Enabled = false;
    std::vector<USHORT> disabled;
    USHORT idFocus = 0; /* 0: none of the dialog's buttons */
};

// Must run while the dialog is open, since it asks the live buttons for their check, enabled and
// focus state.
SrvState ReadState(HWND hwndSrv) {
    SrvState state;
    for (USHORT id : kRadios) {
        HWND h = WinWindowFromID(hwndSrv, id);
        if (SHORT1FROMMR(WinSendMsg(h, BM_QUERYCHECK, 0, 0))) state.checked.push_back(id);
        if (!pmtest::IsEnabled(h)) state.disabled.push_back(id);
        if (pmtest::Focus() == h) state.idFocus = id;
    }
    // DB2 is kept apart from the disabled list because it is the one choice whose state depends on
    // the branch.
    state.fDB2Enabled = pmtest::IsEnabled(WinWindowFromID(hwndSrv, ID_SRV_DB2)) != FALSE;
    return state;
}

class Server : public RecordDialogTest {
protected:
    // Reads the fixture's own dialog only. A value stored in a second dialog is not seen here.
    ULONG ServerType() const { return WinQueryWindowULong(hwnd, QWL_USER); }
};

/* ------------------------------------------------------------ start state */

struct StartCase {
    ULONG ulServerType;
    std::vector<USHORT> checked;
    bool fDB2Enabled;
    USHORT idFocus; /* 0: not checked */
};

// GoogleTest finds this by argument type and uses it to name the case in a failure, instead of
// dumping the bytes of the struct.
void PrintTo(const StartCase& c, std::ostream* os) { *os << "ServerType " << c.ulServerType; }

class ServerStart : public Server, public ::testing::WithParamInterface<StartCase> {};

TEST_P(ServerStart, ShowsTheOwnersServerType) {
    const StartCase& c = GetParam();
    // The number has to be in place before the dialog opens, because its buttons are set from it.
    WinSetWindowULong(hwnd, QWL_USER, c.ulServerType);
    SrvState state;
    HWND hwndOwnerSeen = NULLHANDLE;

    ASSERT_TRUE(WithServerDialog([&](HWND hwndSrv) {
        state = ReadState(hwndSrv);
        hwndOwnerSeen = WinQueryWindow(hwndSrv, QW_OWNER);
        ClickButton(WinWindowFromID(hwndSrv, ID_SRV_CANCEL));
    }));

    EXPECT_EQ(hwndOwnerSeen, hwnd);
    EXPECT_EQ(state.checked, c.checked);
    EXPECT_EQ(state.fDB2Enabled, c.fDB2Enabled);
    std::vector<USHORT> disabled = {ID_SRV_MANCHESTER, ID_SRV_IMS, ID_SRV_ORACLE};
    // DB2 goes in after Manchester to match the order of kRadios, giving Manchester, DB2, IMS,
    // Oracle.
    if (!c.fDB2Enabled) disabled.insert(disabled.begin() + 1, ID_SRV_DB2);
    EXPECT_EQ(state.disabled, disabled);
    if (c.idFocus) {
        EXPECT_EQ(state.idFocus, c.idFocus);
    }
    // The dialog was cancelled, so even a number without a matching pair, such as 9, must still be
    // there.
    EXPECT_EQ(ServerType(), c.ulServerType);
    EXPECT_TRUE(pmtest::TopLevelWindows(kTitle).empty());
}

// DB2 is offered only with Winchester, so 1 to 4 expect it disabled. Type 4 checks Portsmouth but
// puts the focus on Winchester, unlike 1 to 3, where the focus is on the checked branch. Type 9
// matches nothing: no button is checked, DB2 stays enabled and the focus is not compared.
INSTANTIATE_TEST_SUITE_P(
    ServerTypes, ServerStart,
    ::testing::Values(StartCase{0, {ID_SRV_WINCHESTER, ID_SRV_VSAM}, true, ID_SRV_WINCHESTER},
                      StartCase{1, {ID_SRV_SOUTHAMPTON, ID_SRV_VSAM}, false, ID_SRV_SOUTHAMPTON},
                      StartCase{2, {ID_SRV_BIRMINGHAM, ID_SRV_VSAM}, false, ID_SRV_BIRMINGHAM},
                      StartCase{3, {ID_SRV_LONDON, ID_SRV_VSAM}, false, ID_SRV_LONDON},
                      StartCase{4, {ID_SRV_PORTSMOUTH, ID_SRV_VSAM}, false, ID_SRV_WINCHESTER},
                      StartCase{6, {ID_SRV_WINCHESTER, ID_SRV_DB2}, true, ID_SRV_WINCHESTER},
                      StartCase{9, {}, true, 0}));

/* ----------------------------------------------------------------- choices */

enum Ending { kOK, kCancel, kEnterKey };

// One run: start from ulStart, click the buttons in turn, finish in the given way, then expect
// ulStored. A click on a disabled button may be listed and is expected to change nothing.
struct ChoiceCase {
    const char* name;
    ULONG ulStart;
    std::vector<USHORT> clicks;
    Ending ending;
    ULONG ulStored;
    std::vector<USHORT> checkedBeforeEnd; /* empty: not looked at */
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

class ServerChoice : public Server, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(ServerChoice, StoresThePairOnOKOnly) {
    const ChoiceCase& c = GetParam();
    WinSetWindowULong(hwnd, QWL_USER, c.ulStart);
    SrvState state;

    ASSERT_TRUE(WithServerDialog([&](HWND hwndSrv) {
        for (USHORT id : c.clicks) ClickButton(WinWindowFromID(hwndSrv, id));
        // The state is read after the last click but before the ending, because the buttons are
        // gone once the dialog closes.
        state = ReadState(hwndSrv);
        switch (c.ending) {
        case kOK: ClickButton(WinWindowFromID(hwndSrv, ID_SRV_OK)); break;
        case kCancel: ClickButton(WinWindowFromID(hwndSrv, ID_SRV_CANCEL)); break;
        case kEnterKey:
            // Enter is sent to a radio button, not to OK, to show that it confirms the dialog from
            // there as well.
            pmtest::Key(WinWindowFromID(hwndSrv, ID_SRV_LONDON), VK_NEWLINE);
            pmtest::WaitIdle();
            break;
        }
    }));

    if (!c.checkedBeforeEnd.empty()) {

        EXPECT_EQ(state.checked, c.checkedBeforeEnd);
    }
    EXPECT_EQ(ServerType(), c.ulStored);
    EXPECT_TRUE(pmtest::TopLevelWindows(kTitle).empty());
}

// A click on any branch sets the database back to VSAM, even on the branch already checked: from
// 6, clicking Winchester stores 0. After DB2 and then Birmingham the pair is Birmingham with VSAM,
// so 2 is stored. After Southampton, DB2 is disabled, its click is lost and 1 is stored. With 9
// nothing is checked, and OK leaves the 9 alone.
INSTANTIATE_TEST_SUITE_P(
    Clicks, ServerChoice,
    ::testing::Values(
        ChoiceCase{"DB2KeptOnOK", 6, {}, kOK, 6, {ID_SRV_WINCHESTER, ID_SRV_DB2}},
        ChoiceCase{"DB2Chosen", 0, {ID_SRV_DB2}, kOK, 6, {ID_SRV_WINCHESTER, ID_SRV_DB2}},
        ChoiceCase{"BranchAfterDB2ResetsToVSAM",
                   0,
                   {ID_SRV_DB2, ID_SRV_BIRMINGHAM},
                   kOK,
                   2,
                   {ID_SRV_BIRMINGHAM, ID_SRV_VSAM}},
        ChoiceCase{"LondonFromDB2", 6, {ID_SRV_LONDON}, kOK, 3, {ID_SRV_LONDON, ID_SRV_VSAM}},
        ChoiceCase{"WinchesterAgainResetsToVSAM",
                   6,
                   {ID_SRV_WINCHESTER},
                   kOK,
                   0,
                   {ID_SRV_WINCHESTER, ID_SRV_VSAM}},
        ChoiceCase{"DB2IsDisabledOutsideWinchester",
                   0,
                   {ID_SRV_SOUTHAMPTON, ID_SRV_DB2},
                   kOK,
                   1,
                   {ID_SRV_SOUTHAMPTON, ID_SRV_VSAM}},
        ChoiceCase{"Portsmouth", 0, {ID_SRV_PORTSMOUTH}, kOK, 4, {}},
        ChoiceCase{"DisabledButtonsCannotBeChosen",
                   0,
                   {ID_SRV_MANCHESTER, ID_SRV_IMS, ID_SRV_ORACLE},
                   kOK,
                   0,
                   {ID_SRV_WINCHESTER, ID_SRV_VSAM}},
        ChoiceCase{"CancelKeepsTheOwnersValue",
                   3,
                   {ID_SRV_WINCHESTER, ID_SRV_DB2, ID_SRV_PORTSMOUTH},
                   kCancel,
                   3,
                   {}},
        ChoiceCase{"EnterIsOK", 0, {ID_SRV_LONDON}, kEnterKey, 3, {}},
        ChoiceCase{"NothingSelectableKeepsTheValue", 9, {}, kOK, 9, {}}),
    CaseName());

/* ----------------------------------------------------------------- keyboard */

struct KeysCase {
    const char* name;
    // The starting point is a new dialog, with the focus on Winchester and type 0.
    std::vector<USHORT> keys; /* pressed in turn, then Enter */
    ULONG ulStored;
    // Looked at after the last listed key, as Enter closes the dialog.
    bool fDB2EnabledBeforeEnter;
};

void PrintTo(const KeysCase& c, std::ostream* os) { *os << c.name; }

class ServerKeys : public Server, public ::testing::WithParamInterface<KeysCase> {};

TEST_P(ServerKeys, ArrowsTabAndSpaceChooseAsClicksDo) {
    const KeysCase& c = GetParam();
    bool fDB2Enabled = false;

    ASSERT_TRUE(WithServerDialog([&](HWND hwndSrv) {
        for (USHORT vk : c.keys) {
            pmtest::Key(hwndSrv, vk);
            // Each key acts on the focus left by the one before, so the dialog has to finish with
            // it first.
            pmtest::WaitIdle();
        }
        fDB2Enabled = pmtest::IsEnabled(WinWindowFromID(hwndSrv, ID_SRV_DB2)) != FALSE;
        pmtest::Key(hwndSrv, VK_NEWLINE);
        pmtest::WaitIdle();
    }));

    EXPECT_EQ(ServerType(), c.ulStored);
    EXPECT_EQ(fDB2Enabled, c.fDB2EnabledBeforeEnter);
    EXPECT_TRUE(pmtest::TopLevelWindows(kTitle).empty());
}

// An arrow key moves the focus and also chooses: Down from Winchester gives London, hence 3. Up
// wraps round and skips the disabled Manchester, giving Portsmouth, hence 4. Tab moves without
// choosing: five presses pass London, Southampton, Birmingham and Portsmouth and reach VSAM, a
// sixth reaches DB2, and Space then checks it. Winchester is still the chosen branch, so the
// result is 6.
INSTANTIATE_TEST_SUITE_P(
    Keys, ServerKeys,
    ::testing::Values(KeysCase{"DownSelectsLondonAndDisablesDB2", {VK_DOWN}, 3, false},
                      KeysCase{"UpFromWinchesterPassesOverManchester", {VK_UP}, 4, false},
                      KeysCase{"DownAndBackToWinchesterOffersDB2Again", {VK_DOWN, VK_UP}, 0, true},
                      KeysCase{"TabToDB2AndSpaceChoosesIt",
                               {VK_TAB, VK_TAB, VK_TAB, VK_TAB, VK_TAB, VK_TAB, VK_SPACE},
                               6,
                               true},
                      KeysCase{"ArrowInTheDatabaseGroupChoosesDB2",
                               {VK_TAB, VK_TAB, VK_TAB, VK_TAB, VK_TAB, VK_RIGHT},
                               6,
                               true}),
    CaseName());

/* --------------------------------------------------------- the next request */

TEST_F(Server, TheNextRequestGoesToTheChosenProgramOfThisDialogOnly) {
    // The second dialog is open before the choice is made, so a choice shared between dialogs
    // would show in its request.
    HWND hwndOther = OpenDialog();
    ASSERT_TRUE(WithServerDialog([&](HWND hwndSrv) {
        ClickButton(WinWindowFromID(hwndSrv, ID_SRV_LONDON));
        ClickButton(WinWindowFromID(hwndSrv, ID_SRV_OK));
    }));
    SetFields({{ID_SURNAME, "Smith"}});
    SetFields({{ID_SURNAME, "Smith"}}, hwndOther);

    // The order of these two commands fixes the order of the requests checked below: the London
    // dialog first, then the untouched one.
    Command(IDM_READ);
    Command(IDM_READ, hwndOther);

    auto requests = qorscript::Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(qorscript::ProgramName(requests[0]), "VELMESA");
    EXPECT_EQ(qorscript::ProgramName(requests[1]), "ZURURAVI");
}

TEST_F(Server, NamesEachBranchDatabaseAndButton) {
    const std::vector<std::pair<USHORT, std::string>> expected = {
        {ID_SRV_WINCHESTER, "Winchester (OS/2)"},
        {ID_SRV_LONDON, "London (MVS/ESA)"},
        {ID_SRV_SOUTHAMPTON, "Southampton (6000)"},
        {ID_SRV_BIRMINGHAM, "Birmingham (AS/400)"},
        {ID_SRV_PORTSMOUTH, "Portsmouth (HP)"},
        {ID_SRV_MANCHESTER, "Manchester (WindowsNT)"},
        {ID_SRV_VSAM, "VSAM"},
        {ID_SRV_DB2, "DB2"},
        {ID_SRV_IMS, "IMS"},
        {ID_SRV_ORACLE, "Oracle"},
        {ID_SRV_OK, "OK"},
        {ID_SRV_CANCEL, "Cancel"}};
    std::vector<std::pair<USHORT, std::string>> shown;

    ASSERT_TRUE(WithServerDialog([&](HWND hwndSrv) {
        // The texts are gathered in the order of the expected list, so one comparison covers them
        // all and a failure prints both lists.
        for (const auto& [id, text] : expected)
            shown.push_back({id, pmtest::Text(WinWindowFromID(hwndSrv, id))});
        ClickButton(WinWindowFromID(hwndSrv, ID_SRV_CANCEL));
    }));

    EXPECT_EQ(shown, expected);
}

TEST_F(Server, OpensWhateverTheFieldsHold) {
    // An empty surname and a balance of "x" would each be refused by a create, which shows that
    // opening this dialog checks no fields.
    SetFields({{ID_SURNAME, ""}, {ID_BALANCE, "x"}});

    EXPECT_TRUE(WithServerDialog(
        [&](HWND hwndSrv) { ClickButton(WinWindowFromID(hwndSrv, ID_SRV_CANCEL)); }));
    EXPECT_TRUE(pmtest::TakeBoxes().empty());
}

/* A screen reader hears the two groups, then each choice with its state,
 * in template order: a new dialog's Winchester and VSAM are the checked
 * radio buttons. */
TEST_F(Server, AScreenReaderHearsTheGroupsAndWhichChoicesAreDisabled) {
    std::vector<pmtest::Accessible> kids;
    ASSERT_TRUE(WithServerDialog([&](HWND hwndSrv) {
        kids = pmtest::AccessibleChildren(hwndSrv);
        ClickButton(WinWindowFromID(hwndSrv, ID_SRV_CANCEL));
    }));
    // The checked state is left out here, as it is worked out from the index in the loop.
    struct Heard {
        const char* role;
        const char* name;
        bool fDisabled;
    } expected[] = {
        {"Grouping", "Branch", false},
        {"RadioButton", "Winchester (OS/2)", false},
        {"RadioButton", "London (MVS/ESA)", false},
        {"RadioButton", "Southampton (6000)", false},
        {"RadioButton", "Birmingham (AS/400)", false},
        {"RadioButton", "Portsmouth (HP)", false},
        {"RadioButton", "Manchester (WindowsNT)", true},
        {"Grouping", "Database", false},
        {"RadioButton", "VSAM", false},
        {"RadioButton", "DB2", false},
        {"RadioButton", "IMS", true},
        {"RadioButton", "Oracle", true},
        {"Button", "OK", false},
        {"Button", "Cancel", false},
    };
    // Has to stop the test on a mismatch, because the loop uses the size of kids to index the
    // expected array.
    ASSERT_EQ(kids.size(), std::size(expected));
    for (size_t i = 0; i < kids.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(kids[i].role, expected[i].role);
        EXPECT_EQ(kids[i].name, expected[i].name);
        EXPECT_EQ(kids[i].fDisabled, expected[i].fDisabled);
        // The groupings take up places 0 and 7, so Winchester is entry 1 and VSAM entry 8. All
        // other entries, groupings and push buttons included, must be unchecked.
        EXPECT_EQ(kids[i].fChecked, i == 1 || i == 8);
    }
}

}  // namespace
