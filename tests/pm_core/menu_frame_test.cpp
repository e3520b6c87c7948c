/*
 * menu_frame_test.cpp — an action bar added to a dialog later
 * (WM_UPDATEFRAME) takes its room at the top, the controls keep their
 * places, and its items reach the dialog as WM_COMMAND.
 */
#include "fixture.h"

namespace pmcore {
namespace {

using MenuFrameTest = PmTest;

HWND DialogWithMenu() {
    HWND hwnd = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, RecDlgProc, NULLHANDLE, kDlgForm, nullptr);
    WinLoadMenu(hwnd, NULLHANDLE, kMenuBar);
    WinSendMsg(hwnd, WM_UPDATEFRAME, MPFROMLONG(FCF_MENU), 0);
    pmtest::WaitIdle();
    return hwnd;
}

TEST_F(MenuFrameTest, TheActionBarTakesTheTopAndCoversNoControl) {
    HWND plain = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, RecDlgProc, NULLHANDLE, kDlgForm, nullptr);
    SWP field0;
    WinQueryWindowPos(WinWindowFromID(plain, 10), &field0);
    WinDestroyWindow(plain);

    HWND hwnd = DialogWithMenu();
    HWND menu = WinWindowFromID(hwnd, FID_MENU);
    ASSERT_NE(menu, NULLHANDLE);
    SWP frame, bar, field;
    WinQueryWindowPos(hwnd, &frame);
    WinQueryWindowPos(menu, &bar);
    WinQueryWindowPos(WinWindowFromID(hwnd, 10), &field);
    EXPECT_GT(bar.cy, 0);
    EXPECT_GE(bar.y, field.y + field.cy);  // above the topmost control
    EXPECT_LT(bar.y + bar.cy, frame.cy);   // below the title bar
    EXPECT_EQ(field.y, field0.y);          // controls keep their place from the bottom
    EXPECT_EQ(field.x, field0.x);
    EXPECT_TRUE(pmtest::IsVisible(menu));
}

TEST_F(MenuFrameTest, ChoosingAnItemSendsItsCommandAndADisabledItemSendsNothing) {
    HWND hwnd = DialogWithMenu();
    std::vector<std::pair<ULONG, ULONG>> commands;
    g_handler = [&](HWND h, ULONG msg, MPARAM mp1, MPARAM mp2, MRESULT*) {
        if (h != hwnd || msg != WM_COMMAND) return false;
        commands.push_back({SHORT1FROMMP(mp1), SHORT1FROMMP(mp2)});
        return true;
    };
    EXPECT_TRUE(pmtest::ChooseMenu(hwnd, 705, 715));
    EXPECT_FALSE(pmtest::ChooseMenu(hwnd, 705, 720));
    pmtest::WaitIdle();
    EXPECT_EQ(commands, (std::vector<std::pair<ULONG, ULONG>>{{715, CMDSRC_MENU}}));
    EXPECT_TRUE(pmtest::MenuItemAttr(hwnd, 720) & MIA_DISABLED);
    EXPECT_FALSE(pmtest::MenuItemAttr(hwnd, 715) & MIA_DISABLED);
    EXPECT_EQ(pmtest::MenuItemAttr(hwnd, 9999), 0xFFFF);
}

}  // namespace
}  // namespace pmcore
