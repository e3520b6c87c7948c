/*
 * custrecord_window_test.cpp — the customer record dialog window: a new
 * dialog's fields and states, parking a minimised dialog in the main window
 * and restoring it, and the two ways of closing one.
 */
#include "tests/shell/pelmicapp.h"

namespace {

using CustRecordWindow = PelmicApp;

// Drives the customer record dialogs with simulated keys, clicks and menu choices, then reads back
// their text, focus, parent and position. Each test starts with one dialog from the PelmicApp
// fixture and opens more with OpenCustRecordByIcon. After sending input the tests call WaitIdle or
// RunUntil, so that the program has handled it before they look. The parking tests also read, and
// in one case fill, the program's own slot table CustRecordIcons. Closing is split in two: ways
// that end a single dialog share a test, ways that end the program get one run each.
HWND Field(HWND hwndDlg, ULONG id) { return WinWindowFromID(hwndDlg, id); }

// Each typed text is the kept one plus a single character, so a row proves both that the last
// allowed character goes in and that the next does not: 123 in the credit field must leave 12.
struct LimitCase {
    ULONG id;
    const char* pszTyped; /* one character more than the field takes */
    const char* pszKept;
};

TEST_F(CustRecordWindow, EachFieldRefusesTheCharacterPastItsLimit) {
    HWND hwndDlg = CustRecordDlgs().at(0);
    // clang-format off
    const LimitCase cases[] = {
        {ID_SURNAME, "ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNO"},
        {ID_FIRST_NAME, "ABCDEFGHIJK", "ABCDEFGHIJ"},
        {ID_ADDRESS1, "1234567890ABCDEF", "1234567890ABCDE"},
        {ID_ADDRESS2, "1234567890ABCDEF", "1234567890ABCDE"},
        {ID_ADDRESS3, "1234567890ABCDEF", "1234567890ABCDE"},
        {ID_CREDIT, "123", "12"},
        {ID_DEBIT, "123", "12"},
        {ID_BALANCE, "12345", "1234"},
    };
    // clang-format on
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.id);
        // The typed text is compared as a whole, so the field has to be empty to begin with.
        EXPECT_EQ(pmtest::Text(Field(hwndDlg, c.id)), "");
        pmtest::Type(Field(hwndDlg, c.id), c.pszTyped);
        pmtest::WaitIdle();
        EXPECT_EQ(pmtest::Text(Field(hwndDlg, c.id)), c.pszKept);
    }
}

TEST_F(CustRecordWindow, TheAccountNumberCannotBeTypedInto) {
    HWND hwndDlg = CustRecordDlgs().at(0);
    HWND hwndAccount = Field(hwndDlg, ID_ACCOUNT_NO);
    pmtest::Type(hwndAccount, "12345");
    pmtest::WaitIdle();
    EXPECT_EQ(pmtest::Text(hwndAccount), "");
    EXPECT_TRUE(LONGFROMMR(WinSendMsg(hwndAccount, EM_QUERYREADONLY, MPVOID, MPVOID)));
    /* The program itself can still show an account number there, up to five digits. */
    WinSetWindowText(hwndAccount, "12345");
    EXPECT_EQ(pmtest::Text(hwndAccount), "12345");
}

TEST_F(CustRecordWindow, ANewDialogHasItsMenuTitleAndFocusOnTheSurname) {
    HWND hwndDlg = OpenCustRecordByIcon();
    ASSERT_NE(hwndDlg, NULLHANDLE);
    EXPECT_EQ(pmtest::Text(hwndDlg), CUSTRECORD_TITLE);
    EXPECT_EQ(pmtest::Focus(), Field(hwndDlg, ID_SURNAME));

    /* The first dialog, now behind the new one, has its focus on the
     * surname as soon as it is activated again. */
    HWND hwndFirst = NULLHANDLE;
    // The first dialog is found by ruling out the new one, so the test does not depend on the
    // order of the list.
    for (HWND hwnd : CustRecordDlgs())
        if (hwnd != hwndDlg) hwndFirst = hwnd;
    ASSERT_NE(hwndFirst, NULLHANDLE);
    WinSetActiveWindow(HWND_DESKTOP, hwndFirst);
    pmtest::WaitIdle();
    EXPECT_EQ(pmtest::Focus(), Field(hwndFirst, ID_SURNAME));
    EXPECT_NE(WinWindowFromID(hwndDlg, FID_MENU), NULLHANDLE);

    struct ItemCase {
        USHORT id;
        bool fDisabled;
    };
    // In a new dialog Update and Delete are the two disabled items; the rest of this list can be
    // chosen.
    const ItemCase items[] = {{IDM_READ, false},   {IDM_CREATE, false}, {IDM_UPDATE, true},
                              {IDM_DELETE, true},  {IDM_EXIT, false},   {IDM_SERVER, false},
                              {IDM_ACTIONS, false}};
    for (const ItemCase& item : items) {
        USHORT usAttr = pmtest::MenuItemAttr(hwndDlg, item.id);
        // 0xFFFF has all bits set, so without this check a missing item would pass as a disabled
        // one.
        ASSERT_NE(usAttr, 0xFFFF) << item.id;
        EXPECT_EQ((usAttr & MIA_DISABLED) != 0, item.fDisabled) << item.id;
    }
    EXPECT_FALSE(pmtest::ChooseMenu(hwndDlg, IDM_ACTIONS, IDM_UPDATE));
    EXPECT_FALSE(pmtest::ChooseMenu(hwndDlg, IDM_ACTIONS, IDM_DELETE));
}

TEST_F(CustRecordWindow, AltAWithTheFocusInAFieldGoesToTheActionBarNotTheField) {
    HWND hwndDlg = OpenCustRecordByIcon();
    ASSERT_NE(hwndDlg, NULLHANDLE);
    HWND hwndSurname = Field(hwndDlg, ID_SURNAME);
    ASSERT_EQ(pmtest::Focus(), hwndSurname);
    // Had the key reached the surname field, an a would stand there at the end. Escape then leaves
    // the action bar, and the last check shows that it did not close the dialog too.
    pmtest::AltKey(hwndDlg, 'a');
    pmtest::WaitIdle();
    pmtest::Key(hwndDlg, VK_ESC);
    pmtest::WaitIdle();
    EXPECT_EQ(pmtest::Text(hwndSurname), "");
    EXPECT_TRUE(WinIsWindow(habMainThread, hwndDlg));
}

TEST_F(CustRecordWindow, TheAutoUpdateButtonIsDisabledAndGreen) {
    HWND hwndDlg = CustRecordDlgs().at(0);
    HWND hwndButton = Field(hwndDlg, ID_AUTO_UPDATE_BUTTON);
    EXPECT_FALSE(pmtest::IsEnabled(hwndButton));
    EXPECT_EQ(pmtest::Text(hwndButton), "Auto update");

    /* Enabled again (as a shown record does), it is still green. */
    for (BOOL fEnabled : {FALSE, TRUE}) {
        SCOPED_TRACE(fEnabled);
        WinEnableWindow(hwndButton, fEnabled);
        pmtest::WaitIdle();
        RECTL rcl = {};
        WinQueryWindowRect(hwndButton, &rcl);
        // Read four pixels in from the left edge at half the button's height.
        ULONG rgb = pmtest::Pixel(hwndButton, 4, rcl.yTop / 2);
        // Red is the third byte from the right, green the second and blue the last: 0x00C000 gives
        // 0, 192 and 0.
        int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
        // Green only has to lead by more than 40, so the exact shade may differ between the
        // enabled and the disabled state.
        EXPECT_GT(g, r + 40) << std::hex << rgb;
        EXPECT_GT(g, b + 40) << std::hex << rgb;
    }
}

TEST_F(CustRecordWindow, EachDialogKeepsItsOwnServerTypeStartingAtZero) {
    HWND hwndFirst = CustRecordDlgs().at(0);
    EXPECT_EQ(WinQueryWindowULong(hwndFirst, QWL_USER), 0u);
    // The 7 is just a mark: the second dialog must neither inherit it nor overwrite it.
    WinSetWindowULong(hwndFirst, QWL_USER, 7);
    HWND hwndSecond = OpenCustRecordByIcon();
    ASSERT_NE(hwndSecond, NULLHANDLE);
    EXPECT_EQ(WinQueryWindowULong(hwndSecond, QWL_USER), 0u);
    EXPECT_EQ(WinQueryWindowULong(hwndFirst, QWL_USER), 7u);
}

/* ------------------------------------------------------------- parking */

TEST_F(CustRecordWindow, MinimisedDialogsParkInTheFirstFreeSlot) {
    // A braced list is evaluated from left to right, so the array holds the dialogs in the order
    // they were opened.
    HWND ahwnd[4] = {CustRecordDlgs().at(0), OpenCustRecordByIcon(), OpenCustRecordByIcon(),
                     OpenCustRecordByIcon()};
    for (HWND hwnd : ahwnd) ASSERT_NE(hwnd, NULLHANDLE);

    for (SHORT i = 0; i < 3; i++) {
        // Minimize returns the slot taken, so the first three dialogs must land in 0, 1 and 2.
        ASSERT_EQ(Minimize(ahwnd[i]), i);
        EXPECT_EQ(WinQueryWindow(ahwnd[i], QW_PARENT), hwndMainClient);
        EXPECT_TRUE(pmtest::IsVisible(ahwnd[i]));
        SWP swp = {};
        WinQueryWindowPos(ahwnd[i], &swp);
        // The parked dialog is now a child of the main client window, so its position is compared
        // directly with the slot's.
        EXPECT_EQ(swp.x, CustRecordIcons[i].sx);
        EXPECT_EQ(swp.y, CustRecordIcons[i].sy);
        EXPECT_TRUE(swp.fl & SWP_MINIMIZE);
    }

    /* Restoring the second (a double-click on its icon) frees slot 1. */
    pmtest::DoubleClick(ahwnd[1]);
    // A negative slot means the dialog is no longer parked. The restore is waited for with a
    // limit, so a failure cannot hang the test.
    ASSERT_TRUE(pmtest::RunUntil([&] { return SlotOf(ahwnd[1]) < 0; }, 3000));
    pmtest::WaitIdle();
    EXPECT_EQ(CustRecordIcons[1].hwndIcon, NULLHANDLE);
    EXPECT_EQ(WinQueryWindow(ahwnd[1], QW_PARENT), HWND_DESKTOP);
    SWP swp = {};
    WinQueryWindowPos(ahwnd[1], &swp);
    EXPECT_FALSE(swp.fl & SWP_MINIMIZE);
    EXPECT_TRUE(pmtest::IsVisible(ahwnd[1]));

    // Slot 3 is free as well, but the search must stop at the lower slot 1, leaving 0 and 2 with
    // their owners.
    EXPECT_EQ(Minimize(ahwnd[3]), 1);
    EXPECT_EQ(CustRecordIcons[0].hwndIcon, ahwnd[0]);
    EXPECT_EQ(CustRecordIcons[2].hwndIcon, ahwnd[2]);
    EXPECT_EQ(CustRecordIcons[3].hwndIcon, NULLHANDLE);
}

TEST_F(CustRecordWindow, ADestroyedParkedDialogFreesItsSlotAndItsPlaceAmongTheTen) {
    HWND hwndFirst = CustRecordDlgs().at(0);
    HWND hwndSecond = OpenCustRecordByIcon();
    ASSERT_EQ(Minimize(hwndFirst), 0);
    ASSERT_EQ(sCustRecordDlgCount, 2);

    // Destroyed while still parked, without being restored first, so the slot and the count both
    // have to be given back on this path too.
    WinDestroyWindow(hwndFirst);
    pmtest::WaitIdle();
    EXPECT_EQ(CustRecordIcons[0].hwndIcon, NULLHANDLE);
    EXPECT_EQ(sCustRecordDlgCount, 1);

    EXPECT_EQ(Minimize(hwndSecond), 0);
}

TEST_F(CustRecordWindow, WithNoSlotFreeAMinimisedDialogStaysOnTheDesktop) {
    /* All ten slots held (by windows standing in for parked dialogs). */
    HWND hwndDlg = CustRecordDlgs().at(0);
    // A slot counts as taken once its handle is not null, so the main frame's handle can fill all
    // of them without opening ten dialogs.
    for (_ICON_POSN& slot : CustRecordIcons) slot.hwndIcon = hwndMainFrame;

    pmtest::MinimizeNative(hwndDlg);
    pmtest::WaitIdle();
    for (const _ICON_POSN& slot : CustRecordIcons) EXPECT_EQ(slot.hwndIcon, hwndMainFrame);
    EXPECT_EQ(WinQueryWindow(hwndDlg, QW_PARENT), HWND_DESKTOP);
    SWP swp = {};
    WinQueryWindowPos(hwndDlg, &swp);
    EXPECT_TRUE(swp.fl & SWP_MINIMIZE);

    // The borrowed handles are taken out before the dialog is restored, so the table no longer
    // names the main frame as a parked dialog.
    for (_ICON_POSN& slot : CustRecordIcons) slot.hwndIcon = NULLHANDLE;
    // With SWP_RESTORE as the only flag, the zeros for position and size are not used.
    WinSetWindowPos(hwndDlg, NULLHANDLE, 0, 0, 0, 0, SWP_RESTORE);
    pmtest::WaitIdle();
    WinQueryWindowPos(hwndDlg, &swp);
    EXPECT_FALSE(swp.fl & SWP_MINIMIZE);
    EXPECT_TRUE(pmtest::IsVisible(hwndDlg));
}

/* ------------------------------------------------------------- closing */

struct CloseCase {
    const char* pszWhat;
    // A plain function pointer, so the lambdas in the tables must not capture anything.
    void (*pfnClose)(HWND hwndDlg);
};

TEST_F(CustRecordWindow, F3AndExitCloseOneDialogOnly) {
    // clang-format off
    const CloseCase cases[] = {
        {"F3", [](HWND hwnd) { pmtest::Key(hwnd, VK_F3); }},
        {"E~xit", [](HWND hwnd) { EXPECT_TRUE(pmtest::ChooseMenu(hwnd, IDM_ACTIONS, IDM_EXIT)); }},
    };
    // clang-format on
    HWND hwndKept = CustRecordDlgs().at(0);
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        // Each case closes a dialog of its own, which brings the count back to one and lets the
        // next case expect two again.
        HWND hwndClosed = OpenCustRecordByIcon();
        ASSERT_NE(hwndClosed, NULLHANDLE);
        ASSERT_EQ(sCustRecordDlgCount, 2);
        c.pfnClose(hwndClosed);
        pmtest::WaitIdle();
        EXPECT_FALSE(WinIsWindow(habMainThread, hwndClosed));
        EXPECT_TRUE(WinIsWindow(habMainThread, hwndKept));
        EXPECT_TRUE(WinIsWindow(habMainThread, hwndMainFrame));
        EXPECT_EQ(sCustRecordDlgCount, 1);
        // No quit may be seen, which sets these two ways apart from the system close tested below.
        EXPECT_FALSE(pmtest::QuitSeen());
    }
}

/* Close from the system menu, and the native close button, which is the
 * same command. Each case is a run of its own, since it ends the program. */
const CloseCase aSystemCloses[] = {
    {"system menu Close",
     [](HWND hwnd) {
         // Posted and not sent: the call returns before the command is handled, so the test has to
         // run the message loop afterwards.
         WinPostMsg(hwnd, WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE), MPFROM2SHORT(CMDSRC_MENU, FALSE));
     }},
    {"native close button", [](HWND hwnd) { pmtest::CloseNative(hwnd); }},
};

// Joins the application fixture with a CloseCase parameter, so each way of closing gets a freshly
// set up program.
class SystemClose : public PelmicApp, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(SystemClose, OfAnyCustomerRecordDialogEndsTheProgram) {
    HWND hwndFirst = CustRecordDlgs().at(0);
    HWND hwndSecond = OpenCustRecordByIcon();
    ASSERT_NE(hwndSecond, NULLHANDLE);
    GetParam().pfnClose(hwndSecond);
    // The result is not used here, because the next line checks the same condition and reports it.
    pmtest::RunUntil([] { return pmtest::QuitSeen() == TRUE; }, 3000);
    EXPECT_TRUE(pmtest::QuitSeen());
    EXPECT_FALSE(WinIsWindow(habMainThread, hwndSecond));
    EXPECT_EQ(sCustRecordDlgCount, 1);
    EXPECT_TRUE(WinIsWindow(habMainThread, hwndFirst)) << "the others go with the tear-down";
}

INSTANTIATE_TEST_SUITE_P(CustRecordWindow, SystemClose, ::testing::ValuesIn(aSystemCloses),
                         [](const ::testing::TestParamInfo<CloseCase>& param) {
                             // Test names allow no blanks, so pszWhat cannot be used. A third
                             // entry in the table would need its own name here, or it would repeat
                             // NativeButton.
                             return param.index == 0 ? std::string("SystemMenu")
                                                     : std::string("NativeButton");
                         });

}  // namespace
