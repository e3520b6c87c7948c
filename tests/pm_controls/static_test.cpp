/* Statics: aligned text, group boxes, icons and the change of style. */
#include "fixture.h"

namespace {

using fx::ControlsTest;

RECTL RectOf(HWND hwnd) {
    RECTL rcl{};
    WinQueryWindowRect(hwnd, &rcl);
    return rcl;
}

/* Dark pixels in each third of a window's middle rows. */
std::vector<int> InkByThird(HWND hwnd) {
    RECTL rcl = RectOf(hwnd);
    // Thirds are whole pixels: a width of 100 gives 33 each, and the last column is left out. Only
    // a band around the middle is examined, where a single line of text has its ink.
    int third = rcl.xRight / 3, yMid = rcl.yTop / 2;
    std::vector<int> ink;
    for (int i = 0; i < 3; ++i)
        ink.push_back(fx::DarkPixels(hwnd, i * third, yMid - 3, (i + 1) * third, yMid + 4));
    return ink;
}

struct AlignCase {
    const char* pszName;
    ULONG id;
    // 0 for left, 1 for the middle, 2 for right, matching the order of InkByThird.
    int iThird; /* where the text stands */
};

class StaticAlignment : public ControlsTest, public ::testing::WithParamInterface<AlignCase> {};

// Demands ink in one third and none at all in the other two, so the text in the template has to
// fit within a third of the control.
TEST_P(StaticAlignment, TextStandsWhereItsFlagsSay) {
    Open(fx::kDlgStatics);
    std::vector<int> ink = InkByThird(Control(GetParam().id));
    for (int i = 0; i < 3; ++i) {
        if (i == GetParam().iThird)
            EXPECT_GT(ink[size_t(i)], 10) << "third " << i;
        else
            EXPECT_EQ(ink[size_t(i)], 0) << "third " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Flags, StaticAlignment,
                         ::testing::Values(AlignCase{"Left", fx::kStLeft, 0},
                                           AlignCase{"Center", fx::kStCenter, 1},
                                           AlignCase{"Right", fx::kStRight, 2}),
                         fx::ByName());

struct ForeCase {
    const char* pszName;
    ULONG idParam;
    // A colour index or an rgb value, depending on idParam.
    LONG lValue;
    ULONG rgb;
};

class StaticForeground : public ControlsTest, public ::testing::WithParamInterface<ForeCase> {};

TEST_P(StaticForeground, TextTakesTheForegroundColour) {
    Open(fx::kDlgStatics);
    HWND hwnd = Control(fx::kStLeft);
    // A local copy, because the presentation parameter is passed by address and size.
    LONG l = GetParam().lValue;
    ASSERT_TRUE(WinSetPresParam(hwnd, GetParam().idParam, sizeof l, &l));
    Idle();
    RECTL rcl = RectOf(hwnd);
    int n = 0;
    // Counts exact matches only, in the left third where this text stands. Blended pixels at the
    // edges of letters do not count, hence the low threshold of 5.
    for (int x = 0; x < rcl.xRight / 3; ++x)
        for (int y = 2; y < rcl.yTop - 2; y += 2) n += pmtest::Pixel(hwnd, x, y) == GetParam().rgb;
    EXPECT_GT(n, 5);
}

INSTANTIATE_TEST_SUITE_P(
    Colors, StaticForeground,
    ::testing::Values(ForeCase{"RedIndex", PP_FOREGROUNDCOLORINDEX, CLR_RED, 0xFF0000},
                      ForeCase{"BlueRgb", PP_FOREGROUNDCOLOR, 0x0000FF, 0x0000FF}),
    fx::ByName());

TEST_F(ControlsTest, StaticShowsNewText) {
    Open(fx::kDlgStatics);
    HWND hwnd = Control(fx::kStLeft);
    ASSERT_TRUE(WinSetWindowText(hwnd, ""));
    Idle();
    // The old text must be gone from the screen as well as from the window text queried below.
    EXPECT_EQ(InkByThird(hwnd), (std::vector<int>{0, 0, 0}));
    char sz[8] = {};
    EXPECT_EQ(WinQueryWindowText(hwnd, sizeof sz, sz), 0);
}

/* The main window's way: clear SS_TEXT, set SS_ICON, then hand over the icon. */
TEST_F(ControlsTest, TextStaticTurnedIntoAnIconShowsTheIcon) {
    Open(fx::kDlgStatics);
    HWND hwnd = Control(fx::kStIcon);
    // Wide letters leave plenty of ink, so text that survived the change of style would be
    // noticed.
    WinSetWindowText(hwnd, "WWWW");
    HPOINTER hptrRed = WinLoadPointer(HWND_DESKTOP, NULLHANDLE, fx::kIconRed);
    HPOINTER hptrBlue = WinLoadPointer(HWND_DESKTOP, NULLHANDLE, fx::kIconBlue);
    ASSERT_NE(hptrRed, NULLHANDLE);
    // The third argument holds the new bits, the fourth says which of them count. Here only bit 0
    // is touched, and as it is 0 in the data it is cleared.
    WinSetWindowBits(hwnd, QWL_STYLE, 0xFFFFFFFE, 0x00000001);
    // Sets the two lowest bits to SS_ICON. The handle is sent after this, once the control is an
    // icon static.
    WinSetWindowBits(hwnd, QWL_STYLE, SS_ICON, 0x00000003);
    EXPECT_EQ(WinQueryWindowULong(hwnd, QWL_STYLE) & 0xF, SS_ICON);
    EXPECT_TRUE(LONGFROMMR(WinSendMsg(hwnd, SM_SETHANDLE, MPFROMLONG(LONG(hptrRed)), MPVOID)));
    Idle();
    EXPECT_EQ(ULONGFROMMR(WinSendMsg(hwnd, SM_QUERYHANDLE, MPVOID, MPVOID)), hptrRed);
    RECTL rcl = RectOf(hwnd);
    EXPECT_EQ(pmtest::Pixel(hwnd, rcl.xRight / 2, rcl.yTop / 2), 0xFF0000u);
    // y runs upwards, so this strip lies along the bottom edge of the control.
    EXPECT_EQ(fx::DarkPixels(hwnd, 0, 0, rcl.xRight, 4), 0) << "no text beside the icon";

    // A second handle replaces the first on a control that is already showing one.
    WinSendMsg(hwnd, SM_SETHANDLE, MPFROMLONG(LONG(hptrBlue)), MPVOID);
    Idle();
    EXPECT_EQ(pmtest::Pixel(hwnd, rcl.xRight / 2, rcl.yTop / 2), 0x0000FFu);
}

TEST_F(ControlsTest, GroupBoxShowsItsCaptionAndLetsClicksThrough) {
    Open(fx::kDlgStatics);
    HWND hwndBox = Control(fx::kGroupBox);
    RECTL rcl = RectOf(hwndBox);
    // The caption sits on the top edge, which is the high end of y: the area is the upper 16 rows
    // of the left 40 pixels.
    EXPECT_GT(fx::DarkPixels(hwndBox, 0, rcl.yTop - 16, 40, rcl.yTop), 10) << "the caption";
    // The button lies inside the box. A group box that took the mouse itself would leave the
    // dialog without the command.
    pmtest::Click(Control(fx::kPbInBox));
    Idle();
    auto cmds = Taken(WM_COMMAND);
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(cmds[0].us1, fx::kPbInBox);
}

}  // namespace

namespace {

using fx::ControlsTest;

// At file level because the hook is a plain function without a pointer to the test. It outlives a
// test, so it must be cleared before use.
std::vector<QMSG> seenByHook;

// Keeps a copy of each double-click and lets every other message pass unrecorded. Returning FALSE
// hands the message on, so the hook watches without swallowing anything.
BOOL RecordingHook(HAB, PQMSG pqmsg, ULONG) {
    if (pqmsg->msg == WM_BUTTON1DBLCLK) seenByHook.push_back(*pqmsg);
    return FALSE;
}

/* The main window's hook tells its icons apart by the window of a
 * double-click: an icon static must be the window that gets it. */
TEST_F(ControlsTest, DoubleClickOnAnIconStaticIsAddressedToIt) {
    Open(fx::kDlgStatics);
    HWND hwnd = Control(fx::kStIcon);
    // The mask 0xF replaces the whole type field in one call, where the test above goes through
    // two.
    WinSetWindowBits(hwnd, QWL_STYLE, SS_ICON, 0xF);
    WinSendMsg(hwnd, SM_SETHANDLE, MPFROMLONG(LONG(WinLoadPointer(HWND_DESKTOP, 0, fx::kIconRed))),
               MPVOID);
    seenByHook.clear();
    HAB hab = pmtest::Start();
    ASSERT_TRUE(WinSetHook(hab, HMQ_CURRENT, HK_INPUT, RecordingHook, NULLHANDLE));
    pmtest::DoubleClick(hwnd);
    // The queue must run while the hook is still installed, or the double-click could go by
    // unseen.
    Idle();
    // Released before the assertions, since a failing ASSERT leaves the test at once and would
    // leave the hook in place for later tests.
    WinReleaseHook(hab, HMQ_CURRENT, HK_INPUT, RecordingHook, NULLHANDLE);
    ASSERT_EQ(seenByHook.size(), 1u);
    EXPECT_EQ(seenByHook[0].hwnd, hwnd);
}

}  // namespace
