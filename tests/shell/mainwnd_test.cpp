/*
 * mainwnd_test.cpp — the main window: its icon row, the parking-slot layout,
 * activation, and the input hook's double-clicks with the dialog limit.
 */
#include "pm/testing/inspect.h"
#include "tests/shell/pelmicapp.h"

#include <algorithm>

namespace {

using MainWindow = PelmicApp;

struct IconCase {
    ULONG id;
    LONG lColumn; /* x in icon widths */
};

// The expected geometry comes from the user details bitmap alone, and all three icon windows must
// share it, whatever their own art. With a mask 32 wide and 64 high the windows stand at x 32, 96
// and 160, at y 16, and each is 32 by 64.
TEST_F(MainWindow, IconWindowsStandInOneRowSizedByTheUserDetailsMask) {
    POINTERINFO pi = {};
    BITMAPINFOHEADER bmp = {};
    ASSERT_TRUE(
        WinQueryPointerInfo(WinLoadPointer(HWND_DESKTOP, NULLHANDLE, ICON_USER_DETAILS), &pi));
    // cbFix tells GpiQueryBitmapParameters how large the structure is, so it has to be set before
    // the call.
    bmp.cbFix = sizeof(bmp);
    ASSERT_TRUE(GpiQueryBitmapParameters(pi.hbmPointer, &bmp));
    const LONG lW = bmp.cx, lH = bmp.cy;
    EXPECT_EQ(lH, 2 * lW) << "the mask holds two masks one above the other";

    // clang-format off
    const IconCase cases[] = {{ID_CUSTOMER_RECORD_ICON, 1}, {ID_NETWORK_STATUS_ICON, 3},
                              {ID_USER_DETAILS_ICON, 5}};
    // clang-format on
    for (const IconCase& c : cases) {
        SCOPED_TRACE(c.id);
        HWND hwndIcon = WinWindowFromID(hwndMainClient, c.id);
        ASSERT_NE(hwndIcon, NULLHANDLE);
        SWP swp = {};
        ASSERT_TRUE(WinQueryWindowPos(hwndIcon, &swp));
        EXPECT_EQ(swp.x, c.lColumn * lW);
        EXPECT_EQ(swp.y, lH / 4);
        EXPECT_EQ(swp.cx, lW);
        EXPECT_EQ(swp.cy, lH);
        // The low four bits of a static control's style hold its kind, so the other style bits are
        // masked off before the comparison.
        EXPECT_EQ(WinQueryWindowULong(hwndIcon, QWL_STYLE) & 0xF, SS_ICON);
        EXPECT_NE(WinSendMsg(hwndIcon, SM_QUERYHANDLE, MPVOID, MPVOID), nullptr);
        EXPECT_TRUE(pmtest::IsVisible(hwndIcon));
    }
    // The other tests reach the icons through these globals, so they must name the same windows
    // that a lookup by id finds.
    EXPECT_EQ(WinWindowFromID(hwndMainClient, ID_CUSTOMER_RECORD_ICON), hwndCustomerRecordIcon);
    EXPECT_EQ(WinWindowFromID(hwndMainClient, ID_NETWORK_STATUS_ICON), hwndNetworkStatusIcon);
    EXPECT_EQ(WinWindowFromID(hwndMainClient, ID_USER_DETAILS_ICON), hwndUserDetailsIcon);
}

/* The colours drawn in a window, counted over all its pixels. */
size_t ColoursIn(HWND hwnd) {
    RECTL rcl = {};
    WinQueryWindowRect(hwnd, &rcl);
    // A plain list searched once per pixel is enough, because it holds one entry for each
    // different colour and not one for each pixel.
    std::vector<ULONG> seen;
    for (LONG y = 0; y < rcl.yTop; y++)
        for (LONG x = 0; x < rcl.xRight; x++) {
            ULONG rgb = pmtest::Pixel(hwnd, x, y);
            if (std::find(seen.begin(), seen.end(), rgb) == seen.end()) seen.push_back(rgb);
        }
    return seen.size();
}

// The first pass looks at what start-up drew and the second at what the repaint left, since the
// client is invalidated at the end of each pass. The last repaint is the one the background check
// below sees.
TEST_F(MainWindow, RepaintingTheClientErasesAndRedrawsTheIcons) {
    for (int iPaint = 0; iPaint < 2; iPaint++) {
        SCOPED_TRACE(iPaint);
        for (HWND hwndIcon : {hwndCustomerRecordIcon, hwndNetworkStatusIcon, hwndUserDetailsIcon})
            EXPECT_GE(ColoursIn(hwndIcon), 4u) << "an icon picture, not an empty window";
        WinInvalidateRect(hwndMainClient, nullptr, FALSE);
        pmtest::WaitIdle();
    }
    /* Away from the icons the client is one background colour. */
    RECTL rcl = {};
    WinQueryWindowRect(hwndMainClient, &rcl);
    // Both points lie near the right edge, beyond the icon row, which ends at six icon widths.
    EXPECT_EQ(pmtest::Pixel(hwndMainClient, rcl.xRight - 5, rcl.yTop - 5),
              pmtest::Pixel(hwndMainClient, rcl.xRight - 40, 8));
}

TEST_F(MainWindow, StartsWithItsTitleAndOneCustomerRecordDialog) {
    EXPECT_EQ(pmtest::Text(hwndMainFrame), "VELM OS/2 Version 2 PM Client");
    EXPECT_TRUE(pmtest::IsVisible(hwndMainFrame));
    EXPECT_EQ(CustRecordDlgs().size(), 1u);
    EXPECT_EQ(sCustRecordDlgCount, 1);
}

// Each slot needs room for two system icon sizes to its right and above it. The slots begin above
// the icon row, so a client that is high enough for them is high enough for the row too.
TEST_F(MainWindow, StartsLargeEnoughForTheIconRowAndTenParkedDialogs) {
    RECTL rcl = {};
    ASSERT_TRUE(WinQueryWindowRect(hwndMainClient, &rcl));
    const LONG lCyIcon = WinQuerySysValue(HWND_DESKTOP, SV_CYICON);
    for (const _ICON_POSN& slot : CustRecordIcons) {
        EXPECT_LT(slot.sx + 2 * WinQuerySysValue(HWND_DESKTOP, SV_CXICON), rcl.xRight);
        EXPECT_LE(slot.sy + 2 * lCyIcon, rcl.yTop);
    }
}

/* The slots for a client width, with a system icon of 32 x 32: the icon row
 * at x 32, y 16, 64 high, so the slots start at (32, 144), columns 96 apart
 * and rows 64 apart. */
struct LayoutCase {
    // The client width sent in WM_SIZE; asxy[i] then holds the x and y expected for slot i.
    USHORT usWidth;
    SHORT asxy[MAX_CUST_RECORD_DLGS][2];
};

// q agrees with the width divided by the column step of 96: 400 / 96 gives 4. Slot 5 then falls in
// row 1, column 1, at x 32 + 96 = 128 and y 144 + 64 = 208. A q of 0 still gives one column and a
// q of 1 gives two.
TEST_F(MainWindow, ParkingSlotsFillRowsUpwardsForTheClientWidth) {
    // Every number in the table is worked out for a 32 pixel icon, so with another size the
    // comparison would mean nothing.
    ASSERT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CXICON), 32);
    // clang-format off
    const LayoutCase cases[] = {
        /* narrower than 3 icon widths (q = 0): one column */
        {80, {{32, 144}, {32, 208}, {32, 272}, {32, 336}, {32, 400},
              {32, 464}, {32, 528}, {32, 592}, {32, 656}, {32, 720}}},
        /* q = 1: two to a row */
        {150, {{32, 144}, {128, 144}, {32, 208}, {128, 208}, {32, 272},
               {128, 272}, {32, 336}, {128, 336}, {32, 400}, {128, 400}}},
        /* q = 4: four to a row */
        {400, {{32, 144}, {128, 144}, {224, 144}, {320, 144}, {32, 208},
               {128, 208}, {224, 208}, {320, 208}, {32, 272}, {128, 272}}},
        /* q = 10: all in one row */
        {990, {{32, 144}, {128, 144}, {224, 144}, {320, 144}, {416, 144},
               {512, 144}, {608, 144}, {704, 144}, {800, 144}, {896, 144}}},
    };
    // clang-format on
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.usWidth);
        // The first pair is the old size and the second the new one. WinSendMsg returns after the
        // window procedure has handled the message, so the slots can be read at once. The height
        // stays 300 while slots reach y 720: only the width decides the layout.
        WinSendMsg(hwndMainClient, WM_SIZE, MPFROM2SHORT(100, 100), MPFROM2SHORT(c.usWidth, 300));
        for (int i = 0; i < MAX_CUST_RECORD_DLGS; i++) {
            EXPECT_EQ(CustRecordIcons[i].sx, c.asxy[i][0]) << "slot " << i;
            EXPECT_EQ(CustRecordIcons[i].sy, c.asxy[i][1]) << "slot " << i;
        }
    }
}

TEST_F(MainWindow, ResizingTheFrameMovesParkedDialogsWithTheirSlots) {
    HWND hwndFirst = CustRecordDlgs().at(0);
    HWND hwndSecond = OpenCustRecordByIcon();
    ASSERT_NE(hwndSecond, NULLHANDLE);
    // The order matters: the first dialog parked takes slot 0 and the second slot 1, which the
    // checks at the end build on.
    ASSERT_EQ(Minimize(hwndFirst), 0);
    ASSERT_EQ(Minimize(hwndSecond), 1);

    /* A client too narrow for two columns puts slot 1 above slot 0. */
    SWP swpFrame = {};
    WinQueryWindowPos(hwndMainFrame, &swpFrame);
    RECTL rcl = {};
    WinQueryWindowRect(hwndMainClient, &rcl);
    // What the frame adds to the client's width. A frame of 80 + lBorder therefore leaves a client
    // of 80, less than the 96 that a second column starts from.
    const LONG lBorder = swpFrame.cx - rcl.xRight;
    ASSERT_TRUE(
        WinSetWindowPos(hwndMainFrame, NULLHANDLE, 0, 0, 80 + lBorder, swpFrame.cy, SWP_SIZE));
    pmtest::WaitIdle();
    WinQueryWindowRect(hwndMainClient, &rcl);
    // A window manager may hold a frame to a minimum width. From 96 on the layout could have two
    // columns and the checks below would not apply, so the test stops here.
    ASSERT_LT(rcl.xRight, 96) << "the window manager kept the frame wider";

    // The windows themselves are compared with the slot table, because a new layout has to move
    // the dialogs already parked and not just change the table.
    for (HWND hwnd : {hwndFirst, hwndSecond}) {
        SHORT sSlot = SlotOf(hwnd);
        SWP swp = {};
        WinQueryWindowPos(hwnd, &swp);
        EXPECT_EQ(swp.x, CustRecordIcons[sSlot].sx);
        EXPECT_EQ(swp.y, CustRecordIcons[sSlot].sy);
    }
    // One column means equal x, and y counts upwards, so the later slot has the larger y.
    EXPECT_EQ(CustRecordIcons[1].sx, CustRecordIcons[0].sx);
    EXPECT_GT(CustRecordIcons[1].sy, CustRecordIcons[0].sy);
}

// The dialog is put on top first, so that finding the frame there afterwards can only come from
// the activation. The deactivation is sent before it for the same reason: once the frame is on
// top, a wrong raise would not show.
TEST_F(MainWindow, ActivationBringsTheFrameToTheTopAndDeactivationDoesNot) {
    HWND hwndDlg = CustRecordDlgs().at(0);
    WinSetWindowPos(hwndDlg, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER);
    ASSERT_EQ(WinQueryWindow(HWND_DESKTOP, QW_TOP), hwndDlg);

    WinSendMsg(hwndMainClient, WM_ACTIVATE, MPFROMSHORT(FALSE), MPFROMHWND(hwndMainFrame));
    EXPECT_EQ(WinQueryWindow(HWND_DESKTOP, QW_TOP), hwndDlg);

    WinSendMsg(hwndMainClient, WM_ACTIVATE, MPFROMSHORT(TRUE), MPFROMHWND(hwndMainFrame));
    EXPECT_EQ(WinQueryWindow(HWND_DESKTOP, QW_TOP), hwndMainFrame);
}

/* ------------------------------------------------------------------ hook */

TEST_F(MainWindow, DoubleClickOnEachIconOpensItsDialog) {
    // Start-up has opened one customer record dialog already, so this one makes two.
    EXPECT_NE(OpenCustRecordByIcon(), NULLHANDLE);
    EXPECT_EQ(sCustRecordDlgCount, 2);

    pmtest::DoubleClick(hwndNetworkStatusIcon);
    pmtest::WaitIdle();
    ASSERT_NE(hwndNetworkStatusDlg, NULLHANDLE);
    EXPECT_EQ(pmtest::Text(hwndNetworkStatusDlg), "Network status");

    pmtest::DoubleClick(hwndUserDetailsIcon);
    pmtest::WaitIdle();
    ASSERT_NE(hwndUserDetailsDlg, NULLHANDLE);
    EXPECT_EQ(pmtest::Text(hwndUserDetailsDlg), "User details");

    /* Both information dialogs stand beside the customer record dialogs. */
    EXPECT_EQ(pmtest::TopLevelWindows("Network status").size(), 1u);
    EXPECT_EQ(pmtest::TopLevelWindows("User details").size(), 1u);
    EXPECT_EQ(CustRecordDlgs().size(), 2u);
}

/* The pixels along the inside of an icon window's edge, where its focus
 * mark is drawn. */
std::vector<ULONG> EdgePixels(HWND hwndIcon) {
    SWP swp = {};
    WinQueryWindowPos(hwndIcon, &swp);
    std::vector<ULONG> pixels;
    // One row, a pixel in from the edge, is enough to tell a mark from none. The pixels are kept
    // in x order, so two readings of one icon can be compared directly.
    for (int x = 0; x < swp.cx; ++x) pixels.push_back(pmtest::Pixel(hwndIcon, x, 1));
    return pixels;
}

/* A click on an icon of the main window, which (as a window manager does
 * on a real desktop) makes the main window the active one first. */
void ClickIcon(HWND hwndIcon) {
    WinSetActiveWindow(HWND_DESKTOP, hwndMainFrame);
    pmtest::Click(hwndIcon);
    pmtest::WaitIdle();
}

// Each key goes to the window that has the focus, so every step starts where the one before ended:
// from customer record on to network status and user details, round to customer record, back round
// to user details, to network status, and with Tab to user details. A wrong step also upsets those
// after it.
TEST_F(MainWindow, EveryIconIsReachedAndOpenedFromTheKeyboard) {
    ClickIcon(hwndCustomerRecordIcon);
    ASSERT_EQ(pmtest::Focus(), hwndCustomerRecordIcon) << "a click gives an icon the focus";

    /* The arrow keys go along the row and round its ends; Tab goes on. */
    struct { USHORT usVk; HWND* phwndThen; } keys[] = {
        {VK_RIGHT, &hwndNetworkStatusIcon}, {VK_DOWN, &hwndUserDetailsIcon},
        {VK_RIGHT, &hwndCustomerRecordIcon}, {VK_LEFT, &hwndUserDetailsIcon},
        {VK_UP, &hwndNetworkStatusIcon}, {VK_TAB, &hwndUserDetailsIcon},
    };
    for (const auto& k : keys) {
        pmtest::Key(pmtest::Focus(), k.usVk);
        pmtest::WaitIdle();
        EXPECT_EQ(pmtest::Focus(), *k.phwndThen) << "after key " << k.usVk;
    }

    // No click is needed here, as the Tab step left the focus on this icon.
    pmtest::Key(hwndUserDetailsIcon, VK_NEWLINE);
    pmtest::WaitIdle();
    EXPECT_NE(hwndUserDetailsDlg, NULLHANDLE);

    // The dialog just opened may hold the activation, so ClickIcon brings the main window back
    // before the key is sent. VK_ENTER is the keypad's Enter key, VK_NEWLINE the main one.
    ClickIcon(hwndNetworkStatusIcon);
    pmtest::Key(hwndNetworkStatusIcon, VK_ENTER);
    pmtest::WaitIdle();
    EXPECT_NE(hwndNetworkStatusDlg, NULLHANDLE);

    ClickIcon(hwndCustomerRecordIcon);
    pmtest::Key(hwndCustomerRecordIcon, VK_NEWLINE);
    pmtest::WaitIdle();
    // One dialog from start-up and one from the key. The customer record icon was also clicked
    // twice on the way, and neither click may have opened anything.
    EXPECT_EQ(sCustRecordDlgCount, 2);
    EXPECT_EQ(CustRecordDlgs().size(), 2u);
}

TEST_F(MainWindow, AFocusedIconShowsAMarkAndEachIconIsANamedButton) {
    // This must be read before the click, while the icon is still without the focus.
    std::vector<ULONG> unfocused = EdgePixels(hwndNetworkStatusIcon);
    ClickIcon(hwndNetworkStatusIcon);
    ASSERT_EQ(pmtest::Focus(), hwndNetworkStatusIcon);
    EXPECT_NE(EdgePixels(hwndNetworkStatusIcon), unfocused) << "no focus mark";

    const std::pair<HWND*, const char*> names[] = {{&hwndCustomerRecordIcon, "Customer record"},
                                                   {&hwndNetworkStatusIcon, "Network status"},
                                                   {&hwndUserDetailsIcon, "User details"}};
    for (const auto& [phwnd, pszName] : names) {
        pmtest::Accessible a = pmtest::AccessibleOf(*phwnd);
        EXPECT_EQ(a.role, "Button");
        EXPECT_EQ(a.name, pszName);
    }
}

struct ClickCase {
    const char* pszWhat;
    int iButton;
    bool fDouble;
};

// Nothing may open in any case, so the cases can follow each other without a reset. Only one case
// uses single clicks and it clicks each icon once, so no two of them can pass for a double-click.
TEST_F(MainWindow, ASingleClickOrAnotherButtonOnAnIconOpensNothing) {
    // clang-format off
    const ClickCase cases[] = {
        {"single click, button 1", 1, false},
        {"double-click, button 2", 2, true},
        {"double-click, button 3", 3, true},
    };
    // clang-format on
    for (const ClickCase& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        for (HWND hwndIcon : {hwndCustomerRecordIcon, hwndNetworkStatusIcon, hwndUserDetailsIcon}) {
            if (c.fDouble)
                pmtest::DoubleClick(hwndIcon, c.iButton);
            else
                pmtest::Click(hwndIcon, c.iButton);
            pmtest::WaitIdle();
        }
        EXPECT_EQ(CustRecordDlgs().size(), 1u);
        EXPECT_EQ(sCustRecordDlgCount, 1);
        EXPECT_EQ(hwndNetworkStatusDlg, NULLHANDLE);
        EXPECT_EQ(hwndUserDetailsDlg, NULLHANDLE);
    }
    EXPECT_TRUE(pmtest::TakeBoxes().empty());
}

TEST_F(MainWindow, TheEleventhCustomerRecordDialogIsRefusedWithAMessage) {
    // Counting starts at 2 because start-up opened the first dialog; nine more reach the limit of
    // 10.
    for (int i = 2; i <= 10; i++) ASSERT_NE(OpenCustRecordByIcon(), NULLHANDLE) << "dialog " << i;
    EXPECT_EQ(sCustRecordDlgCount, 10);
    EXPECT_TRUE(pmtest::TakeBoxes().empty());

    // The helper looks for a window that was not there before, so a refusal comes back as
    // NULLHANDLE.
    EXPECT_EQ(OpenCustRecordByIcon(), NULLHANDLE);
    EXPECT_EQ(CustRecordDlgs().size(), 10u);
    EXPECT_EQ(sCustRecordDlgCount, 10);
    std::vector<pmtest::Box> boxes = pmtest::TakeBoxes();
    // The checks below index the first box, so the test must stop if none was recorded.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Number of customer record dialogs exceeded");
    EXPECT_EQ(boxes[0].caption, "Customer record error");
    EXPECT_EQ(boxes[0].flStyle, 0x4047u);
    EXPECT_EQ(boxes[0].hwndParent, HWND_DESKTOP);
    EXPECT_EQ(boxes[0].hwndOwner, hwndMainFrame);
    EXPECT_EQ(boxes[0].idWindow, 0u);
    EXPECT_TRUE(boxes[0].fOwnerDisabled);

    /* With one closed, the icon opens one again. */
    WinDestroyWindow(CustRecordDlgs().at(3));
    pmtest::WaitIdle();
    EXPECT_EQ(sCustRecordDlgCount, 9);
    EXPECT_NE(OpenCustRecordByIcon(), NULLHANDLE);
    EXPECT_EQ(sCustRecordDlgCount, 10);
    EXPECT_TRUE(pmtest::TakeBoxes().empty());
}

// Twelve failures are more than the nine places left. If each one were counted, the tenth attempt
// would meet the limit and bring up the message box; the nine opens at the end show that all
// places are still free.
TEST_F(MainWindow, ADialogThatFailsToLoadDoesNotCountAgainstTheLimit) {
    /* Resources without template 200: every load fails. */
    PMRESOURCES resNoDialog = pmresPelmic;
    resNoDialog.cDlg = 0;
    PmSetProgramResources(&resNoDialog);
    for (int i = 0; i < 12; i++) {
        pmtest::DoubleClick(hwndCustomerRecordIcon);
        pmtest::WaitIdle();
    }
    // The full resources go back before the opens below, which need the template, and before the
    // local copy goes out of scope.
    PmSetProgramResources(&pmresPelmic);
    EXPECT_EQ(sCustRecordDlgCount, 1);
    EXPECT_TRUE(pmtest::TakeBoxes().empty());
    for (int i = 2; i <= 10; i++) ASSERT_NE(OpenCustRecordByIcon(), NULLHANDLE) << "dialog " << i;
}

// The members are pointers to the program's globals, since the dialog handle changes as the dialog
// opens and closes and has to be read afresh at each check.
struct InfoCase {
    const char* pszTitle;
    HWND* phwndIcon;
    HWND* phwndDlg;
    ULONG idCancel;
};

TEST_F(MainWindow, OneOfEachInformationDialogAtATimeAndReopenedAfterClosing) {
    // clang-format off
    const InfoCase cases[] = {
        {"Network status", &hwndNetworkStatusIcon, &hwndNetworkStatusDlg, 257},
        {"User details", &hwndUserDetailsIcon, &hwndUserDetailsDlg, 264},
    };
    // clang-format on
    for (const InfoCase& c : cases) {
        SCOPED_TRACE(c.pszTitle);
        pmtest::DoubleClick(*c.phwndIcon);
        pmtest::WaitIdle();
        HWND hwndFirst = *c.phwndDlg;
        ASSERT_NE(hwndFirst, NULLHANDLE);
        // A second double-click must leave the same handle and a single window, not replace the
        // dialog with a new one.
        pmtest::DoubleClick(*c.phwndIcon);
        pmtest::WaitIdle();
        EXPECT_EQ(*c.phwndDlg, hwndFirst);
        EXPECT_EQ(pmtest::TopLevelWindows(c.pszTitle).size(), 1u);

        pmtest::Click(WinWindowFromID(hwndFirst, c.idCancel));
        pmtest::WaitIdle();
        // Closing has to clear the global as well as remove the window; the reopening below starts
        // from that state.
        EXPECT_EQ(*c.phwndDlg, NULLHANDLE);
        EXPECT_TRUE(pmtest::TopLevelWindows(c.pszTitle).empty());

        pmtest::DoubleClick(*c.phwndIcon);
        pmtest::WaitIdle();
        EXPECT_NE(*c.phwndDlg, NULLHANDLE);
        // The reopened dialog stays up while the next case runs. The titles differ, so the window
        // counts do not mix.
        EXPECT_EQ(pmtest::TopLevelWindows(c.pszTitle).size(), 1u);
    }
}

}  // namespace
