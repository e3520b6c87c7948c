/*
 * frame_test.cpp — standard frames, the classic frame size, activation,
 * close, screen placement, minimise, parking and restore.
 */
#include "fixture.h"

namespace pmcore {
namespace {

using FrameTest = PmTest;

// Private messages that Parking posts to its own dialog.
constexpr ULONG UM_PARK = WM_USER + 2, UM_UNPARK = WM_USER + 3;

// The frame is built here and not by NewFrame because the test needs to see it before it is shown.
TEST_F(FrameTest, TheClientFillsTheFrameLessItsBorderAndHearsWmSize) {
    HWND hwndClient;
    ULONG fl =
        FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON | FCF_TASKLIST;
    HWND hwndFrame =
        WinCreateStdWindow(HWND_DESKTOP, 0, &fl, "REC", "Main", 0, NULLHANDLE, 50, &hwndClient);
    ASSERT_NE(hwndFrame, NULLHANDLE);
    made.push_back(hwndFrame);
    // Style 0 leaves the new frame hidden, but it must already be listed among the top-level
    // windows.
    EXPECT_FALSE(pmtest::IsVisible(hwndFrame));
    EXPECT_EQ(pmtest::TopLevelWindows("Main"), std::vector<HWND>{hwndFrame});
    std::vector<std::pair<int, int>> sizes;
    // The handler just listens: it returns false, so default processing goes on. mp2 of WM_SIZE
    // carries the new width and height.
    g_handler = [&](HWND h, ULONG msg, MPARAM, MPARAM mp2, MRESULT*) {
        if (h == hwndClient && msg == WM_SIZE)
            sizes.push_back({SHORT1FROMMP(mp2), SHORT2FROMMP(mp2)});
        return false;
    };
    ASSERT_TRUE(WinSetWindowPos(hwndFrame, HWND_TOP, 10, 20, 400, 300, SWP_MOVE | SWP_SIZE));
    WinShowWindow(hwndFrame, TRUE);
    SWP frame, client;
    WinQueryWindowPos(hwndFrame, &frame);
    WinQueryWindowPos(hwndClient, &client);
    EXPECT_EQ(frame.x, 10);
    EXPECT_EQ(frame.y, 20);
    EXPECT_EQ(frame.cx, 400);
    EXPECT_EQ(frame.cy, 300);
    ASSERT_FALSE(sizes.empty());
    // The last WM_SIZE must match the client's final size; earlier ones may differ.
    EXPECT_EQ(sizes.back(), std::make_pair(int(client.cx), int(client.cy)));
    EXPECT_LT(client.cx, 400);
    // The border is equally wide on all sides. With a client 392 wide, for example, x and y would
    // be (400 - 392) / 2 = 4 and the height 300 - 8 = 292.
    EXPECT_EQ(client.x, (400 - client.cx) / 2);
    EXPECT_EQ(client.y, client.x);
    // The window manager draws the title bar outside the native window, so
    // the client has the frame's whole height less the border.
    EXPECT_EQ(client.cy, 300 - 2 * client.y);
    EXPECT_TRUE(pmtest::IsVisible(hwndClient));
}

// The handler is empty, so the client passes WM_CLOSE to WinDefWindowProc, whose default is to
// post WM_QUIT.
TEST_F(FrameTest, TheNativeCloseButtonEndsInWmQuitThroughSysCommandAndWmClose) {
    HWND hwndClient;
    HWND hwndFrame = NewFrame(&hwndClient);
    g_log.clear();
    pmtest::CloseNative(hwndFrame);
    // WaitIdle returns false here because the quit turned up while it was handling messages.
    EXPECT_FALSE(pmtest::WaitIdle());
    EXPECT_TRUE(pmtest::QuitSeen());
    EXPECT_EQ(Logged(hwndClient, {WM_CLOSE}).size(), 1u);
    EXPECT_TRUE(WinIsWindow(hab, hwndFrame));  // closing is the program's choice
}

TEST_F(FrameTest, ActivationReachesTheClientAsWmActivate) {
    HWND c1, c2;
    HWND f1 = NewFrame(&c1, 10, 10), f2 = NewFrame(&c2, 300, 10);
    std::vector<std::pair<HWND, int>> acts;
    g_handler = [&](HWND h, ULONG msg, MPARAM mp1, MPARAM, MRESULT*) {
        if (msg == WM_ACTIVATE) acts.push_back({h, SHORT1FROMMP(mp1)});
        return false;
    };
    WinSetActiveWindow(HWND_DESKTOP, f1);
    pmtest::WaitIdle();
    // Drops the messages from creating the frames and activating f1, so that just the switch to f2
    // is compared.
    acts.clear();
    WinSetActiveWindow(HWND_DESKTOP, f2);
    pmtest::WaitIdle();
    // The window losing activation hears of it (0) before the one gaining it (1).
    EXPECT_EQ(acts, (std::vector<std::pair<HWND, int>>{{c1, 0}, {c2, 1}}));
    EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), f2);
    EXPECT_EQ(WinQueryWindow(HWND_DESKTOP, QW_TOP), f2);
    // With SWP_ZORDER alone the zero position and size are ignored; the frame just comes to the
    // top.
    WinSetWindowPos(f1, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER);
    EXPECT_EQ(WinQueryWindow(HWND_DESKTOP, QW_TOP), f1);
}

/* Where the decorated frame of a shown window stands, and whether it lies
 * on the screen. */
RECTL NativeFrame(HWND hwnd) {
    // If the query fails, the expectation records it and the caller gets an empty rectangle.
    RECTL rclContent{}, rclFrame{};
    EXPECT_TRUE(pmtest::NativeRects(hwnd, &rclContent, &rclFrame));
    return rclFrame;
}

// The width of the platform's decorations is not known beforehand, so it is measured on a visible
// frame first and the expected positions are computed from it.
TEST_F(FrameTest, TopLevelWindowsPartlyOffTheScreenAreMovedJustOntoIt) {
    LONG cxScreen = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
    LONG cyScreen = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    HWND hwndClient;
    HWND hwndFrame = NewFrame(&hwndClient);
    RECTL rclContent{}, rclFrame{};
    ASSERT_TRUE(pmtest::NativeRects(hwndFrame, &rclContent, &rclFrame));
    /* What the platform draws around the window, on each side. */
    const LONG lLeft = rclContent.xLeft - rclFrame.xLeft,
               lRight = rclFrame.xRight - rclContent.xRight;
    // The y axis points up, so the top of the decorated frame has the larger value and the
    // differences are taken the other way round at the bottom.
    const LONG lTop = rclFrame.yTop - rclContent.yTop,
               lBottom = rclContent.yBottom - rclFrame.yBottom;

    /* On the screen the window's place is exact: its content's lower-left
     * corner. Off it, the decorated frame touches the edge it was beyond. */
    struct Case {
        // The window is 200 by 100. On a screen 1024 wide with a right border of 4, x = 974 is
        // asked for and 1024 - 200 - 4 = 820 expected, so the decorated frame ends exactly at
        // 1024. At -25 the content moves to lLeft, which puts the frame's edge at 0.
        LONG x, y;
        LONG xExpected, yExpected;
    } cases[] = {
        {16, 18, 16, 18},
        {-25, -26, lLeft, lBottom},
        {cxScreen - 50, 30, cxScreen - 200 - lRight, 30},
        {40, cyScreen - 10, 40, cyScreen - 100 - lTop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        WinSetWindowPos(hwndFrame, HWND_TOP, c.x, c.y, 200, 100, SWP_MOVE | SWP_SIZE);
        pmtest::WaitIdle();
        SWP swp;
        WinQueryWindowPos(hwndFrame, &swp);
        EXPECT_EQ(swp.x, c.xExpected);
        EXPECT_EQ(swp.y, c.yExpected);
        ASSERT_TRUE(pmtest::NativeRects(hwndFrame, &rclContent, &rclFrame));
        // The position the layer reports must agree with where the native window really stands.
        EXPECT_EQ(rclContent.xLeft, swp.x);
        EXPECT_EQ(rclContent.yBottom, swp.y);
        EXPECT_GE(rclFrame.xLeft, 0);
        EXPECT_GE(rclFrame.yBottom, 0);
        EXPECT_LE(rclFrame.xRight, cxScreen);
        EXPECT_LE(rclFrame.yTop, cyScreen);
    }
    // A dialog must be moved the same way when its template, and not a later call, puts it off the
    // screen.
    HWND dlg =
        WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, RecDlgProc, NULLHANDLE, kDlgOffscreen, nullptr);
    pmtest::WaitIdle();
    SWP swp;
    WinQueryWindowPos(dlg, &swp);
    EXPECT_EQ(swp.x, lLeft);
    EXPECT_EQ(swp.y, lBottom);
    RECTL rclDlg = NativeFrame(dlg);
    EXPECT_EQ(rclDlg.xLeft, 0);
    EXPECT_EQ(rclDlg.yBottom, 0);
}

/* A dialog that parks itself in a client window when minimised and goes
 * back to the desktop when restored, the way the program's dialogs do. */
struct Parking {
    // The client window that takes the parked dialog; x and y are the place inside it.
    HWND hwndHome;
    LONG x, y;
    bool operator()(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM, MRESULT* pmr) {
        if (msg == WM_MINMAXFRAME) {
            PSWP pswp = static_cast<PSWP>(PVOIDFROMMP(mp1));
            // mp1 points to the SWP of the coming change, and its flags tell minimising from
            // restoring.
            if (pswp->fl & SWP_MINIMIZE) {
                WinShowWindow(hwnd, FALSE);
                // Parking is posted so that the parent changes after the frame has finished
                // minimising, not in the middle of it.
                WinPostMsg(hwnd, UM_PARK, 0, 0);
            }
            if (pswp->fl & SWP_RESTORE) WinPostMsg(hwnd, UM_UNPARK, 0, 0);
            *pmr = MRFROMLONG(FALSE);
            // The result FALSE tells the frame to carry on with the change itself.
            return true;
        }
        if (msg == UM_PARK) {
            WinSetParent(hwnd, hwndHome, TRUE);
            // Shows the dialog again after the hide above. Without SWP_SIZE the zeros are ignored
            // and it keeps its minimised size.
            WinSetWindowPos(hwnd, NULLHANDLE, x, y, 0, 0, SWP_MOVE | SWP_SHOW);
            return true;
        }
        if (msg == UM_UNPARK) {
            // Just the parent is put back; the old position and size are left to the layer to
            // restore.
            WinSetParent(hwnd, HWND_DESKTOP, TRUE);
            return true;
        }
        return false;
    }
};

// Both ways in, the system command and the window manager's minimise, must lead to the same
// messages and the same end state.
TEST_F(FrameTest, AMinimisedDialogParksAsItsIconAndADoubleClickRestoresItWhereItStood) {
    HWND hwndClient;
    NewFrame(&hwndClient, 300, 50, 400, 300);
    for (bool native : {false, true}) {
        g_handler = Parking{hwndClient, 20, 120};
        HWND dlg =
            WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, RecDlgProc, NULLHANDLE, kDlgPlain, nullptr);
        ASSERT_NE(dlg, NULLHANDLE);
        // Moves the dialog away from its template position, so a restore to the template's place
        // would be noticed.
        WinSetWindowPos(dlg, HWND_TOP, 77, 66, 0, 0, SWP_MOVE);
        pmtest::WaitIdle();
        SWP before;
        WinQueryWindowPos(dlg, &before);
        if (native)
            pmtest::MinimizeNative(dlg);
        else
            WinSendMsg(dlg, WM_SYSCOMMAND, MPFROMSHORT(SC_MINIMIZE), 0);
        pmtest::WaitIdle();
        SWP parked;
        WinQueryWindowPos(dlg, &parked);
        EXPECT_EQ(WinQueryWindow(dlg, QW_PARENT), hwndClient) << native;
        EXPECT_TRUE(parked.fl & SWP_MINIMIZE);
        EXPECT_EQ(parked.x, 20);
        EXPECT_EQ(parked.y, 120);
        // Parked, it has shrunk to its icon but is still visible.
        EXPECT_LT(parked.cx, before.cx);
        EXPECT_TRUE(pmtest::IsVisible(dlg));
        EXPECT_TRUE(WinQueryWindowULong(dlg, QWL_STYLE) & WS_MINIMIZED);

        pmtest::DoubleClick(dlg);
        pmtest::WaitIdle();
        SWP after;
        WinQueryWindowPos(dlg, &after);
        EXPECT_EQ(WinQueryWindow(dlg, QW_PARENT), HWND_DESKTOP);
        EXPECT_FALSE(after.fl & SWP_MINIMIZE);
        EXPECT_EQ(after.x, before.x);
        EXPECT_EQ(after.y, before.y);
        EXPECT_EQ(after.cx, before.cx);
        EXPECT_EQ(after.cy, before.cy);
        std::vector<ULONG> seq = Logged(dlg, {WM_MINMAXFRAME, UM_PARK, UM_UNPARK});
        // Each posted message follows the WM_MINMAXFRAME that caused it, once per direction.
        EXPECT_EQ(seq, (std::vector<ULONG>{WM_MINMAXFRAME, UM_PARK, WM_MINMAXFRAME, UM_UNPARK}));
        WinDestroyWindow(dlg);
        g_log.clear();
    }
}

// No handler is set, so nothing changes the parent: the dialog is minimised as a child of the
// desktop.
TEST_F(FrameTest, AMinimisedTopLevelFrameWithNowhereToParkStaysMinimisedAndRestores) {
    HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, RecDlgProc, NULLHANDLE, kDlgPlain, nullptr);
    pmtest::WaitIdle();
    SWP before;
    WinQueryWindowPos(dlg, &before);
    // SWP_MINIMIZE stands alone, so the zero coordinates have no effect and must not become the
    // restored position.
    WinSetWindowPos(dlg, NULLHANDLE, 0, 0, 0, 0, SWP_MINIMIZE);
    pmtest::WaitIdle();
    SWP swp;
    WinQueryWindowPos(dlg, &swp);
    EXPECT_TRUE(swp.fl & SWP_MINIMIZE);
    EXPECT_EQ(WinQueryWindow(dlg, QW_PARENT), HWND_DESKTOP);
    WinSetWindowPos(dlg, NULLHANDLE, 0, 0, 0, 0, SWP_RESTORE);
    pmtest::WaitIdle();
    WinQueryWindowPos(dlg, &swp);
    EXPECT_FALSE(swp.fl & SWP_MINIMIZE);
    EXPECT_EQ(swp.x, before.x);
    EXPECT_EQ(swp.cx, before.cx);
}

// kDlgForm lacks FCF_MINBUTTON. The request must be dropped before the dialog procedure hears
// WM_MINMAXFRAME, not undone afterwards.
TEST_F(FrameTest, AFrameMadeWithoutAMinimiseButtonIsNotMinimisedFromTheWindowManager) {
    HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, RecDlgProc, NULLHANDLE, kDlgForm, nullptr);
    ASSERT_NE(dlg, NULLHANDLE);
    pmtest::WaitIdle();
    g_log.clear();
    pmtest::MinimizeNative(dlg);
    pmtest::WaitIdle();
    SWP swp;
    WinQueryWindowPos(dlg, &swp);
    EXPECT_FALSE(swp.fl & SWP_MINIMIZE);
    EXPECT_TRUE(Logged(dlg, {WM_MINMAXFRAME}).empty());
}

TEST_F(FrameTest, TheFrameKeepsItsIconForWmQueryIcon) {
    HWND hwndClient;
    HWND hwndFrame = NewFrame(&hwndClient);
    EXPECT_TRUE(WinSendMsg(hwndFrame, WM_SETICON, MPFROMLONG(0x1234), 0));
    // The frame has to hand back the very value it was given; no icon is drawn from it here.
    EXPECT_EQ(ULONGFROMMR(WinSendMsg(hwndFrame, WM_QUERYICON, 0, 0)), 0x1234u);
}

}  // namespace
}  // namespace pmcore
