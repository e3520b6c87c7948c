/*
 * focus_access_test.cpp — where the operator's keys go at start-up and after
 * a parked dialog is restored, the restored dialog's layout, and what a
 * screen reader learns of the customer record and information dialogs.
 */
#include "tests/shell/pelmicapp.h"

#include "pm/testing/inspect.h"

#include <map>

namespace {

using StartAndRestore = PelmicApp;

// Checks who receives the keyboard when the program starts and after a parked dialog is restored,
// whether the restored layout is unchanged, and what the accessibility interface tells a screen
// reader. ChildPlaces takes a picture of the control positions before parking, which is compared
// with one taken after each restore. ExpectChildren compares a dialog's accessible children, in
// order, with a table of Spoken rows. Keys meant to prove the focus are sent to HWND_DESKTOP and
// not to a field, so they land wherever the focus really is.
HWND Field(HWND hwndDlg, ULONG id) { return WinWindowFromID(hwndDlg, id); }

/* Where each control of a dialog stands, relative to the dialog's content. */
std::map<ULONG, RECTL> ChildPlaces(HWND hwndDlg) {
    std::map<ULONG, RECTL> places;
    RECTL rclDlg = {};
    EXPECT_TRUE(pmtest::NativeRects(hwndDlg, &rclDlg, nullptr));
    // Walks the children from the topmost sibling down; those without a widget rectangle are left
    // out.
    for (HWND hwnd = WinQueryWindow(hwndDlg, QW_TOP); hwnd; hwnd = WinQueryWindow(hwnd, QW_NEXT)) {
        RECTL rcl = {};
        if (!pmtest::WidgetScreenRect(hwnd, &rcl)) continue;
        ULONG id = WinQueryWindowULong(hwnd, QWS_ID);
        // Under a shared id one static would overwrite another in the map, so these get 10000 plus
        // the number stored so far: with three entries present the next becomes 10003. Two
        // pictures can be compared only while the walk meets the controls in the same order.
        if (id == 1 || id == 0) id = 10000 + ULONG(places.size());  // statics share an id
        // Taking off the dialog's own origin keeps the result the same when the dialog moves: a
        // control at 130 in a dialog at 100 is stored as 30.
        places[id] = RECTL{rcl.xLeft - rclDlg.xLeft, rcl.yBottom - rclDlg.yBottom,
                           rcl.xRight - rclDlg.xLeft, rcl.yTop - rclDlg.yBottom};
    }
    return places;
}

// RECTL is a plain structure without a comparison of its own. The test uses this one inside
// EXPECT_TRUE, since the templates behind EXPECT_EQ would not find an operator in an unnamed
// namespace.
bool operator==(const RECTL& a, const RECTL& b) {
    return a.xLeft == b.xLeft && a.yBottom == b.yBottom && a.xRight == b.xRight && a.yTop == b.yTop;
}

TEST_F(StartAndRestore, AtStartTheFirstDialogIsActiveWithTheFocusOnItsSurname) {
    HWND hwndDlg = CustRecordDlgs().at(0);
    EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), hwndDlg);
    EXPECT_EQ(pmtest::Focus(), Field(hwndDlg, ID_SURNAME));
    pmtest::Type(HWND_DESKTOP, "SMITH");
    pmtest::WaitIdle();
    EXPECT_EQ(pmtest::Text(Field(hwndDlg, ID_SURNAME)), "SMITH");
}

TEST_F(StartAndRestore, ARestoredDialogHasItsFocusAndItsLayoutBack) {
    HWND hwndDlg = CustRecordDlgs().at(0);
    // Typing here also moves the focus away from the surname, where a new dialog puts it, so a
    // restored focus can be told from a default one.
    pmtest::Type(Field(hwndDlg, ID_ADDRESS1), "1 High St");
    pmtest::WaitIdle();
    std::map<ULONG, RECTL> before = ChildPlaces(hwndDlg);
    ASSERT_EQ(before.size(), 19u);  // 18 controls and the action bar

    // Done twice, so that a layout shifting a little with every restore, or a focus lost only the
    // second time, would show.
    for (int cycle = 0; cycle < 2; ++cycle) {
        SCOPED_TRACE(cycle);
        ASSERT_GE(Minimize(hwndDlg), 0);
        pmtest::DoubleClick(hwndDlg);
        ASSERT_TRUE(pmtest::RunUntil([&] { return SlotOf(hwndDlg) < 0; }, 3000));
        pmtest::WaitIdle();
        ASSERT_EQ(WinQueryWindow(hwndDlg, QW_PARENT), HWND_DESKTOP);

        std::map<ULONG, RECTL> after = ChildPlaces(hwndDlg);
        ASSERT_EQ(after.size(), before.size());
        // A control missing from the second picture would be added by after[id] as an empty
        // rectangle and so fail the comparison.
        for (const auto& [id, rcl] : before) EXPECT_TRUE(after[id] == rcl) << "control " << id;

        EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), hwndDlg);
        EXPECT_EQ(pmtest::Focus(), Field(hwndDlg, ID_ADDRESS1));
        // Each cycle adds one X where the focus is, which gives the two at the end of the address;
        // the surname must stay empty.
        pmtest::Type(HWND_DESKTOP, "X");
        pmtest::WaitIdle();
        EXPECT_EQ(pmtest::Text(Field(hwndDlg, ID_SURNAME)), "");
    }
    EXPECT_EQ(pmtest::Text(Field(hwndDlg, ID_ADDRESS1)), "1 High StXX");
}

/* ------------------------------------------------------- accessibility */

struct Spoken {
    const char* role;
    const char* name;
    // The flags default to false, so a row gives them only where needed, and by position: false,
    // true marks a read-only field, false, false, true a password field.
    bool fDisabled = false;
    bool fReadOnly = false;
    bool fPassword = false;
};

void ExpectChildren(HWND hwndDlg, const std::vector<Spoken>& expected) {
    std::vector<pmtest::Accessible> kids = pmtest::AccessibleChildren(hwndDlg);
    // The table may be shorter than the list of children, and further ones are not checked.
    // Stopping here when there are too few keeps the loop within the list.
    ASSERT_GE(kids.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(kids[i].role, expected[i].role) << kids[i].name;
        EXPECT_EQ(kids[i].name, expected[i].name);
        EXPECT_EQ(kids[i].fDisabled, expected[i].fDisabled) << kids[i].name;
        EXPECT_EQ(kids[i].fReadOnly, expected[i].fReadOnly) << kids[i].name;
        EXPECT_EQ(kids[i].fPassword, expected[i].fPassword) << kids[i].name;
    }
}

using ScreenReader = PelmicApp;

TEST_F(ScreenReader, HearsTheCustomerRecordDialogInTemplateOrder) {
    HWND hwndDlg = CustRecordDlgs().at(0);
    pmtest::Accessible dlg = pmtest::AccessibleOf(hwndDlg);
    EXPECT_EQ(dlg.role, "Dialog");
    EXPECT_EQ(dlg.name, CUSTRECORD_TITLE);
    // A field carries the name of its label, but the three address fields share one label and are
    // told apart by line number. The action bar comes last and has no name.
    ExpectChildren(hwndDlg, {
                                {"StaticText", "Surname"},
                                {"EditableText", "Surname"},
                                {"StaticText", "First name"},
                                {"EditableText", "First name"},
                                {"StaticText", "Address"},
                                {"EditableText", "Address line 1"},
                                {"EditableText", "Address line 2"},
                                {"EditableText", "Address line 3"},
                                {"StaticText", "Account number"},
                                {"EditableText", "Account number", false, true},
                                {"Grouping", "Credit / Debit"},
                                {"StaticText", "Credit"},
                                {"EditableText", "Credit"},
                                {"StaticText", "Debit"},
                                {"EditableText", "Debit"},
                                {"StaticText", "Balance"},
                                {"EditableText", "Balance"},
                                {"Button", "Auto update", true},
                                {"MenuBar", ""},
                            });
}

TEST_F(ScreenReader, HearsTheUserDetailsFieldsByTheirLabels) {
    pmtest::DoubleClick(hwndUserDetailsIcon);
    pmtest::WaitIdle();
    ASSERT_NE(hwndUserDetailsDlg, NULLHANDLE);
    // In this dialog the three labels come before the three fields, so a name cannot be taken from
    // the item just in front.
    ExpectChildren(hwndUserDetailsDlg, {
                                           {"StaticText", "Userid"},
                                           {"StaticText", "Password"},
                                           {"StaticText", "Verification Period (minutes)"},
                                           {"EditableText", "Userid"},
                                           {"EditableText", "Password", false, false, true},
                                           {"EditableText", "Verification Period (minutes)"},
                                           {"Grouping", "My Details"},
                                           {"Button", "Enter"},
                                           {"Button", "Cancel"},
                                       });
}

TEST_F(ScreenReader, HearsEachNetworkStatusCellByBranchAndDatabase) {
    pmtest::DoubleClick(hwndNetworkStatusIcon);
    pmtest::WaitIdle();
    ASSERT_NE(hwndNetworkStatusDlg, NULLHANDLE);
    const char* branches[] = {"Winchester (OS/2)",   "London (MVS/ESA)", "Southampton (6000)",
                              "Birmingham (AS/400)", "Portsmouth (HP)",  "Manchester (WindowsNT)"};
    // The two tables are matched by row: Winchester has cells 264 and 258, London 265 and 270. The
    // DB2 ids do not run on from the first, so they are listed and not calculated.
    const ULONG vsam[] = {264, 265, 266, 267, 268, 269};
    const ULONG db2[] = {258, 270, 271, 272, 273, 274};
    for (int row = 0; row < 6; ++row) {
        SCOPED_TRACE(row);
        std::string branch = branches[row];
        EXPECT_EQ(pmtest::AccessibleOf(Field(hwndNetworkStatusDlg, vsam[row])).name,
                  branch + " VSAM");
        EXPECT_EQ(pmtest::AccessibleOf(Field(hwndNetworkStatusDlg, db2[row])).name,
                  branch + " DB2");
    }
    std::vector<pmtest::Accessible> kids = pmtest::AccessibleChildren(hwndNetworkStatusDlg);
    // The fixed positions below are valid only for this exact number of children, so the test
    // stops here if it differs.
    ASSERT_EQ(kids.size(), 22u);
    EXPECT_EQ(kids[6].name, "VSAM");
    EXPECT_EQ(kids[7].name, "Winchester (OS/2) VSAM");
    EXPECT_EQ(kids[20].name, "Refresh");
}

}  // namespace
