/*
 * validation_test.cpp — which fields each command checks, in which order,
 * what the user is told and where the focus goes; and StripTrailingSpaces.
 */
#include "tests/records/recordtest.h"

#include <cstdio>

using namespace recordtest;

namespace {

// Fills a record dialog, sends it a command and checks that it either makes one request or shows
// one message and moves the focus to the field at fault. The table rows supply the texts, the
// command and the expected outcome, and Complete gives them a correct set of fields in which one
// or two are then spoiled. Separate tests cover closing, ids that are not commands, and the auto
// update button, which opens a dialog of its own. The last part runs StripTrailingSpaces alone,
// without a window.
struct ValidationCase {
    const char* name;
    USHORT idCommand;
    FieldTexts fields;
    const char* pszMessage; /* null: the command passes and its request is made */
    // Used only together with a message; rows that pass give 0.
    USHORT idFocus;
};

void PrintTo(const ValidationCase& c, std::ostream* os) { *os << c.name; }

// Gives the character expected in the request's chServerState. An id outside the four record
// commands yields '?', so a wrong row in the table fails the comparison.
char RequestCode(USHORT idCommand) {
    switch (idCommand) {
    case IDM_CREATE: return '1';
    case IDM_READ: return '2';
    case IDM_UPDATE: return '3';
    case IDM_DELETE: return '4';
    default: return '?';
    }
}

/* The fields a create or update needs, all correct. */
FieldTexts Complete(FieldTexts extra = {}) {
    // An entry in extra replaces the field with the same id, or is added when there is none.
    // Complete({{ID_BALANCE, "12a"}}) still has four fields, with only the balance changed, while
    // Complete({{ID_ADDRESS3, "Town"}}) has five.
    FieldTexts fields = {{ID_SURNAME, "Smith"},
                         {ID_FIRST_NAME, "John"},
                         {ID_ADDRESS1, "1 High St"},
                         {ID_BALANCE, "100"}};
    for (auto& field : extra) {
        bool replaced = false;
        for (auto& f : fields)
            if (f.first == field.first) f.second = field.second, replaced = true;
        if (!replaced) fields.push_back(field);
    }
    return fields;
}

// clang-format off
const ValidationCase kCases[] = {
    {"CreateAllEmpty", IDM_CREATE, {}, "Enter a surname", ID_SURNAME},
    {"CreateNoFirstName", IDM_CREATE, Complete({{ID_FIRST_NAME, ""}}), "Enter a first name",
     ID_FIRST_NAME},
    {"CreateNoAddress", IDM_CREATE, Complete({{ID_ADDRESS1, ""}}), "Enter an address",
     ID_ADDRESS1},
    {"CreateLine3WithoutLine2", IDM_CREATE, Complete({{ID_ADDRESS3, "Town"}}),
     "Enter an address", ID_ADDRESS2},
    {"CreateLine2WithoutLine3", IDM_CREATE, Complete({{ID_ADDRESS2, "Town"}}), nullptr, 0},
    {"CreateBalanceEmpty", IDM_CREATE, Complete({{ID_BALANCE, ""}}),
     "Enter a numeric balance value", ID_BALANCE},
    {"CreateBalanceLetter", IDM_CREATE, Complete({{ID_BALANCE, "12a"}}),
     "Invalid balance value entered", ID_BALANCE},
    {"CreateBalanceSign", IDM_CREATE, Complete({{ID_BALANCE, "-5"}}),
     "Invalid balance value entered", ID_BALANCE},
    {"CreateBalanceLeadingBlank", IDM_CREATE, Complete({{ID_BALANCE, " 5"}}),
     "Invalid balance value entered", ID_BALANCE},
    {"CreateBalanceNonAscii", IDM_CREATE, Complete({{ID_BALANCE, "4\xb2"}}),
     "Invalid balance value entered", ID_BALANCE},
    {"CreateBalanceLeadingZeros", IDM_CREATE, Complete({{ID_BALANCE, "0042"}}), nullptr, 0},
    {"CreateIgnoresCreditAndDebit", IDM_CREATE, Complete({{ID_CREDIT, "x"}, {ID_DEBIT, "y"}}),
     nullptr, 0},
    {"CreateAllWrongReportsSurnameOnly", IDM_CREATE,
     {{ID_BALANCE, "x"}, {ID_ADDRESS3, "Town"}}, "Enter a surname", ID_SURNAME},
    {"ReadSurnameOfBlanks", IDM_READ, {{ID_SURNAME, "   "}}, nullptr, 0},
    {"ReadSurnameOnly", IDM_READ, {{ID_SURNAME, "Smith"}, {ID_BALANCE, "x"}}, nullptr, 0},
    {"ReadNoSurname", IDM_READ, Complete({{ID_SURNAME, ""}}), "Enter a surname", ID_SURNAME},
    {"DeleteSurnameOnly", IDM_DELETE, {{ID_SURNAME, "Smith"}}, nullptr, 0},
    {"DeleteNoSurname", IDM_DELETE, {}, "Enter a surname", ID_SURNAME},
    {"UpdateEmptyAmounts", IDM_UPDATE, Complete(), nullptr, 0},
    {"UpdateDigitAmounts", IDM_UPDATE, Complete({{ID_CREDIT, "30"}, {ID_DEBIT, "05"}}),
     nullptr, 0},
    {"UpdateCreditOnly", IDM_UPDATE, Complete({{ID_CREDIT, "7"}}), nullptr, 0},
    {"UpdateWrongCreditHidesWrongDebit", IDM_UPDATE,
     Complete({{ID_CREDIT, "x"}, {ID_DEBIT, "y"}}), "Invalid credit value entered", ID_CREDIT},
    {"UpdateWrongDebit", IDM_UPDATE, Complete({{ID_CREDIT, "1"}, {ID_DEBIT, "-1"}}),
     "Invalid debit value entered", ID_DEBIT},
    {"UpdateBalanceEmpty", IDM_UPDATE, Complete({{ID_BALANCE, ""}, {ID_CREDIT, "x"}}),
     "Enter a numeric balance value", ID_BALANCE},
    {"UpdateNoFirstName", IDM_UPDATE, Complete({{ID_FIRST_NAME, ""}}), "Enter a first name",
     ID_FIRST_NAME},
};
// clang-format on

class Validation : public RecordDialogTest, public ::testing::WithParamInterface<ValidationCase> {};

TEST_P(Validation, ShowsOneMessageAndFocusesTheFieldOrStartsTheRequest) {
    const ValidationCase& c = GetParam();
    SetFields(c.fields);
    // Taken after the fields are set and before the command, to show later that a refusal changes
    // no text.
    FieldTexts before = AllFields();

    Command(c.idCommand);

    auto boxes = pmtest::TakeBoxes();
    auto requests = qorscript::Requests();
    if (!c.pszMessage) {
        // The streamed text is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(boxes.empty()) << boxes.front().text;
        // Ends the test on a wrong count, which keeps requests[0] below within range.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].CommArea.chServerState, RequestCode(c.idCommand));
        return;
    }
    ExpectOneBox(boxes, c.pszMessage, "Customer Record error", 0x4047, hwnd);
    EXPECT_EQ(pmtest::Focus(), Field(c.idFocus));
    // A refused command must stop before any request is made.
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(AllFields(), before);
}

INSTANTIATE_TEST_SUITE_P(Commands, Validation, ::testing::ValuesIn(kCases), CaseName());

using Commands = RecordDialogTest;

TEST_F(Commands, ExitClosesOnlyThisDialogWithoutValidating) {
    HWND hwndOther = OpenDialog();
    // A balance of "x" would stop a create or an update; Exit has to close the dialog regardless.
    SetFields({{ID_BALANCE, "x"}});

    ASSERT_TRUE(pmtest::ChooseMenu(hwnd, IDM_ACTIONS, IDM_EXIT));
    pmtest::WaitIdle();

    EXPECT_FALSE(WinIsWindow(habMainThread, hwnd));
    EXPECT_TRUE(WinIsWindow(habMainThread, hwndOther));
    EXPECT_TRUE(pmtest::TakeBoxes().empty());
}

TEST_F(Commands, F3ClosesTheDialog) {
    // The key goes to an entry field, so it must work while the user is typing and not only from
    // the frame.
    pmtest::Key(Field(ID_SURNAME), VK_F3);
    pmtest::WaitIdle();

    EXPECT_FALSE(WinIsWindow(habMainThread, hwnd));
}

TEST_F(Commands, OtherCommandIdsDoNothing) {
    SetFields(Complete());
    FieldTexts before = AllFields();

    // Calls() is checked as well as the boxes, so an unknown id may neither tell the user anything
    // nor reach the scripted library.
    for (USHORT id : {0, 1, 2, 705, 711, 999}) Command(id);

    EXPECT_TRUE(WinIsWindow(habMainThread, hwnd));
    EXPECT_TRUE(pmtest::TakeBoxes().empty());
    EXPECT_TRUE(qorscript::Calls().empty());
    EXPECT_EQ(AllFields(), before);
}

TEST_F(Commands, AutoUpdateWithoutSurnameAsksForOneAndOpensNothing) {
    // Counted beforehand, so that any extra window shows up whatever its title.
    size_t cWindows = pmtest::TopLevelWindows().size();

    Command(ID_AUTO_UPDATE_BUTTON);

    ExpectOneBox(pmtest::TakeBoxes(), "Enter a surname", "Customer Record error", 0x4047, hwnd);
    EXPECT_EQ(pmtest::Focus(), Field(ID_SURNAME));
    EXPECT_EQ(pmtest::TopLevelWindows().size(), cWindows);
}

TEST_F(Commands, AutoUpdateWithASurnameOpensItsDialogOwnedByThisOne) {
    // The bad balance shows that only the surname is checked before the auto update dialog opens.
    SetFields({{ID_SURNAME, "Smith"}, {ID_BALANCE, "x"}});
    HWND hwndOwnerSeen = NULLHANDLE;
    // Set before the command so that it can cancel the dialog when it appears. The owner is read
    // first, while the window still exists.
    pmtest::OnShown("Customer Record - Auto update", [&](HWND hwndAuto) {
        hwndOwnerSeen = WinQueryWindow(hwndAuto, QW_OWNER);
        ClickButton(WinWindowFromID(hwndAuto, ID_AUTO_CANCEL));
    });

    Command(ID_AUTO_UPDATE_BUTTON);

    EXPECT_EQ(hwndOwnerSeen, hwnd);
    EXPECT_TRUE(pmtest::TakeBoxes().empty());
    EXPECT_TRUE(pmtest::TopLevelWindows("Customer Record - Auto update").empty());
}

/* ------------------------------------------------------- StripTrailingSpaces */

struct StripCase {
    const char* input;
    const char* expected;
};

class Strip : public ::testing::TestWithParam<StripCase> {};

// The text is copied to a writable buffer because the function shortens it in place. The inputs
// must fit into 31 characters plus the terminator.
TEST_P(Strip, RemovesOnlyTrailingBlanks) {
    char sz[32] = "";
    snprintf(sz, sizeof sz, "%s", GetParam().input);
    StripTrailingSpaces(sz);
    EXPECT_STREQ(sz, GetParam().expected);
}

// Only spaces at the end count, and a tab stops the removal: "A \t " loses its last space and
// keeps "A \t". Leading and inner spaces stay. A text of spaces alone becomes empty, and an empty
// one stays as it is.
INSTANTIATE_TEST_SUITE_P(Texts, Strip,
                         ::testing::Values(StripCase{"", ""}, StripCase{"   ", ""},
                                           StripCase{"SMITH     ", "SMITH"},
                                           StripCase{"A B", "A B"}, StripCase{"A\t", "A\t"},
                                           StripCase{"  A  ", "  A"}, StripCase{"A \t ", "A \t"}));

}  // namespace
