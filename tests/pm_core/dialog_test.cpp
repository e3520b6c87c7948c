/*
 * dialog_test.cpp — dialogs from templates, the modal loop and the
 * default dialog procedure's keys; accelerators.
 */
#include "fixture.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

namespace pmcore {
namespace {

using DialogTest = PmTest;

/* Runs fn inside the modal loop of the next dialog box, once it is up. */
void WhenUp(std::function<void(HWND)> fn) {
    // The handler is one global, so each call replaces the last. fn is copied into the closure,
    // but what it captured by reference must outlive the dialog box.
    g_handler = [fn](HWND hwnd, ULONG msg, MPARAM, MPARAM, MRESULT*) {
        // Posting instead of calling fn here lets WM_INITDLG finish first. The posted message is
        // taken from the queue once the box runs its loop.
        if (msg == WM_INITDLG) WinPostMsg(hwnd, WM_USER + 50, 0, 0);
        // WM_INITDLG also leaves through this line, unanswered, so WinDefDlgProc still handles it
        // and the focus goes to the first tab stop.
        if (msg != WM_USER + 50) return false;
        pmtest::WaitIdle(500);  // let it be shown and take the focus
        fn(hwnd);
        return true;
    };
}

// The pass with FALSE expects the focus on item 10, the first tab stop of kDlgForm. The pass with
// TRUE moves it to item 11 first, and the layer must then leave it there.
TEST_F(DialogTest, InitDlgFalseFocusesTheFirstTabStopAndTrueLeavesTheDialogsChoice) {
    for (bool placed : {false, true}) {
        g_handler = [placed](HWND hwnd, ULONG msg, MPARAM, MPARAM, MRESULT* pmr) {
            if (msg != WM_INITDLG) return false;
            // The items already exist when WM_INITDLG arrives, so the id lookup finds the field.
            if (placed) WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, 11));
            *pmr = MRFROMLONG(placed ? TRUE : FALSE);
            return true;
        };
        HWND hwnd =
            WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, RecDlgProc, NULLHANDLE, kDlgForm, nullptr);
        ASSERT_NE(hwnd, NULLHANDLE);
        pmtest::WaitIdle();
        EXPECT_EQ(pmtest::Focus(), WinWindowFromID(hwnd, placed ? 11 : 10)) << placed;
        EXPECT_TRUE(pmtest::IsVisible(hwnd));
        WinDestroyWindow(hwnd);
    }
}

// g_handler answers no WM_COMMAND here, so the command made from the key goes on to WinDefDlgProc,
// which ends the box. The result of WinDlgBox is then the id of the button or DID_CANCEL.
TEST_F(DialogTest, DialogKeysEndTheBoxWithTheirCommand) {
    struct Case {
        const char* name;
        USHORT vk;
        ULONG focusId;  // 0: leave the first tab stop
        ULONG expected;
    } cases[] = {
        {"Enter presses the default button", VK_NEWLINE, 0, DID_OK},
        {"keypad Enter as well", VK_ENTER, 0, DID_OK},
        {"Enter on a focused push button presses that one", VK_NEWLINE, DID_CANCEL, DID_CANCEL},
        {"Esc cancels", VK_ESC, 0, DID_CANCEL},
    };
    for (const Case& c : cases) {
        // Capturing c by reference holds because WinDlgBox returns before the loop moves to the
        // next case.
        WhenUp([&c](HWND hwnd) {
            if (c.focusId) WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, c.focusId));
            pmtest::Key(hwnd, c.vk);
        });
        EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, RecDlgProc, NULLHANDLE, kDlgForm, nullptr),
                  c.expected)
            << c.name;
    }
}

// The focus starts on 10. Four Tabs visit 11, OK, Cancel and, wrapping round, 10 again; Backtab
// from 10 wraps the other way to Cancel. The static text has no WS_TABSTOP and is skipped.
TEST_F(DialogTest, TabAndBacktabWalkTheTabStopsInTemplateOrder) {
    HWND hwnd = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, RecDlgProc, NULLHANDLE, kDlgForm, nullptr);
    ASSERT_NE(hwnd, NULLHANDLE);
    pmtest::WaitIdle();
    std::vector<ULONG> order;
    for (int i = 0; i < 4; ++i) {
        pmtest::Key(hwnd, VK_TAB);
        // The key has to be handled before the focus is read, or the list would record the item it
        // is about to leave.
        pmtest::WaitIdle();
        order.push_back(WinQueryWindowULong(pmtest::Focus(), QWS_ID));
    }
    pmtest::Key(hwnd, VK_BACKTAB);
    pmtest::WaitIdle();
    order.push_back(WinQueryWindowULong(pmtest::Focus(), QWS_ID));
    EXPECT_EQ(order, (std::vector<ULONG>{11, DID_OK, DID_CANCEL, 10, DID_CANCEL}));
    EXPECT_EQ(pmtest::Text(WinWindowFromID(hwnd, 10)), "");  // no tab typed into a field
}

// Returns the bytes of the window's picture file, or an empty string when the grab fails. Calls
// share one path, so a picture must be held in memory before the next one is taken.
std::string Picture(HWND hwnd) {
    std::string path = ::testing::TempDir() + "pm-dialog-picture.png";
    if (!pmtest::Grab(hwnd, path)) return "";
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(DialogTest, AButtonReachedWithTabShowsThatItHasTheFocus) {
    HWND hwnd = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, RecDlgProc, NULLHANDLE, kDlgForm, nullptr);
    ASSERT_NE(hwnd, NULLHANDLE);
    pmtest::WaitIdle();
    HWND hwndCancel = WinWindowFromID(hwnd, DID_CANCEL);
    std::string unfocused = Picture(hwndCancel);
    // An empty first picture would differ from any later one, and the comparison below would pass
    // without showing anything.
    ASSERT_FALSE(unfocused.empty());

    // Three Tabs from item 10 pass 11 and OK and stop on Cancel.
    for (int i = 0; i < 3; ++i) pmtest::Key(hwnd, VK_TAB);
    pmtest::WaitIdle();

    ASSERT_EQ(pmtest::Focus(), hwndCancel);
    // EXPECT_NE would print both PNG byte strings on failure; comparing inside EXPECT_TRUE keeps
    // them out of the output.
    EXPECT_TRUE(Picture(hwndCancel) != unfocused) << "drawn as if it had no focus";
    WinDestroyWindow(hwnd);
}

// In kDlgRadios the group runs from the WS_GROUP on the box to the next one on OK, so the arrows
// stay among 21, 22 and 23. Down from 23 wraps to 21, Up from 21 wraps to 23, and Left steps back
// like Up, to 22.
TEST_F(DialogTest, ArrowKeysMoveWithinAGroupOfRadioButtonsAndSelect) {
    HWND hwnd = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, RecDlgProc, NULLHANDLE, kDlgRadios, nullptr);
    ASSERT_NE(hwnd, NULLHANDLE);
    pmtest::WaitIdle();
    ASSERT_EQ(pmtest::Focus(), WinWindowFromID(hwnd, 21));
    struct Step {
        USHORT vk;
        ULONG focus;
    } steps[] = {{VK_DOWN, 22}, {VK_DOWN, 23}, {VK_DOWN, 21}, {VK_UP, 23}, {VK_LEFT, 22}};
    for (const Step& s : steps) {
        pmtest::Key(hwnd, s.vk);
        pmtest::WaitIdle();
        HWND focus = pmtest::Focus();
        EXPECT_EQ(WinQueryWindowULong(focus, QWS_ID), s.focus);
        // Moving the focus must also check the button it lands on.
        EXPECT_TRUE(WinSendMsg(focus, BM_QUERYCHECK, 0, 0)) << s.focus;
    }
}

TEST_F(DialogTest, TheBoxDisablesItsOwnerWhileItRunsAndGivesItBack) {
    HWND hwndClient;
    HWND owner = NewFrame(&hwndClient);
    // Starts as TRUE so that the test fails if the lambda never runs.
    BOOL enabledWhileUp = TRUE;
    WhenUp([&](HWND hwnd) {
        enabledWhileUp = WinIsWindowEnabled(owner);
        WinDismissDlg(hwnd, 77);
    });
    // The client is passed as owner, yet the frame around it is the window that must be disabled.
    // The 77 given to WinDismissDlg comes back as the result.
    EXPECT_EQ(WinDlgBox(HWND_DESKTOP, hwndClient, RecDlgProc, NULLHANDLE, kDlgForm, nullptr), 77u);
    EXPECT_FALSE(enabledWhileUp);
    EXPECT_TRUE(WinIsWindowEnabled(owner));
}

// Destroying the dialog without a result gives MBID_ERROR. When WinDismissDlg(5) came first, the 5
// survives the destruction and is returned.
TEST_F(DialogTest, ADialogThatDestroysItselfDuringInitDlgEndsTheBoxCleanly) {
    HWND hwndClient;
    HWND owner = NewFrame(&hwndClient);
    struct Case {
        bool fDismissFirst;
        ULONG expected;
    } cases[] = {{false, MBID_ERROR}, {true, 5}};
    for (const Case& c : cases) {
        g_handler = [&c](HWND hwnd, ULONG msg, MPARAM, MPARAM, MRESULT*) {
            if (msg != WM_INITDLG) return false;
            if (c.fDismissFirst) WinDismissDlg(hwnd, 5);
            WinDestroyWindow(hwnd);
            // Answering the message here keeps RecDlgProc from passing the destroyed handle on to
            // WinDefDlgProc.
            return true;
        };
        EXPECT_EQ(WinDlgBox(HWND_DESKTOP, owner, RecDlgProc, NULLHANDLE, kDlgForm, nullptr),
                  c.expected);
        // The owner must come back enabled on this early way out too.
        EXPECT_TRUE(WinIsWindowEnabled(owner));
    }
    EXPECT_TRUE(pmtest::WaitIdle());
}

// The box may not swallow a quit: it ends with DID_CANCEL and puts the message back for the
// program's own loop. WinGetMsg reports it by returning FALSE, and its mp1 must still be 3.
TEST_F(DialogTest, WmQuitInsideTheBoxCancelsItAndIsPostedAgain) {
    WhenUp([](HWND) { WinPostMsg(NULLHANDLE, WM_QUIT, MPFROMLONG(3), 0); });
    EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, RecDlgProc, NULLHANDLE, kDlgForm, nullptr),
              ULONG(DID_CANCEL));
    QMSG qmsg;
    EXPECT_FALSE(WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0));
    EXPECT_EQ(qmsg.msg, ULONG(WM_QUIT));
    EXPECT_EQ(LONGFROMMP(qmsg.mp1), 3);
}

// A close from the system menu arrives as WM_SYSCOMMAND with SC_CLOSE, the other from the window
// manager's side. Both must give the same result as the Cancel button.
TEST_F(DialogTest, SystemMenuCloseAndNativeCloseBecomeCancel) {
    WhenUp([](HWND hwnd) { WinPostMsg(hwnd, WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE), 0); });
    EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, RecDlgProc, NULLHANDLE, kDlgForm, nullptr),
              ULONG(DID_CANCEL));
    WhenUp([](HWND hwnd) { pmtest::CloseNative(hwnd); });
    EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, RecDlgProc, NULLHANDLE, kDlgForm, nullptr),
              ULONG(DID_CANCEL));
}

// The click on Cancel comes in as WM_COMMAND, and the dialog is destroyed while its own procedure
// is still handling it.
TEST_F(DialogTest, AModelessDialogDestroyedFromItsOwnCommandGoesQuietly) {
    g_handler = [](HWND hwnd, ULONG msg, MPARAM, MPARAM, MRESULT*) {
        if (msg != WM_COMMAND) return false;
        WinDestroyWindow(hwnd);
        return true;
    };
    HWND hwnd = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, RecDlgProc, NULLHANDLE, kDlgForm, nullptr);
    pmtest::WaitIdle();
    pmtest::Click(WinWindowFromID(hwnd, DID_CANCEL));
    pmtest::WaitIdle();
    EXPECT_FALSE(WinIsWindow(hab, hwnd));
    // Logged compares stored handle values, so it still works once the window is gone.
    EXPECT_EQ(Logged(hwnd, {WM_DESTROY}).size(), 1u);
}

// In kFormItems the row of item 11 names a font and the row of item 10 has nullptr there.
TEST_F(DialogTest, TheTemplatesFontReachesTheItemAsAPresentationParameter) {
    HWND hwnd = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, RecDlgProc, NULLHANDLE, kDlgForm, nullptr);
    char font[64] = {};
    ULONG id = 0;
    ULONG cb =
        WinQueryPresParam(WinWindowFromID(hwnd, 11), PP_FONTNAMESIZE, 0, &id, sizeof font, font, 0);
    EXPECT_GT(cb, 0u);
    EXPECT_EQ(id, ULONG(PP_FONTNAMESIZE));
    EXPECT_STREQ(font, "10.System Monospaced");
    // An item without a font of its own reports length 0; no default is filled in.
    EXPECT_EQ(
        WinQueryPresParam(WinWindowFromID(hwnd, 10), PP_FONTNAMESIZE, 0, &id, sizeof font, font, 0),
        0u);
}

TEST_F(DialogTest, F3OfTheAcceleratorTableBecomesWmCommandToItsFrame) {
    HWND hwnd = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, RecDlgProc, NULLHANDLE, kDlgForm, nullptr);
    HACCEL haccel = WinLoadAccelTable(hab, NULLHANDLE, kAccelF3);
    ASSERT_NE(haccel, NULLHANDLE);
    ASSERT_TRUE(WinSetAccelTable(hab, haccel, hwnd));
    std::vector<std::pair<ULONG, ULONG>> commands;
    // The locals captured by reference end with the test body, and TearDown clears g_handler
    // before it destroys any window.
    g_handler = [&](HWND h, ULONG msg, MPARAM mp1, MPARAM mp2, MRESULT*) {
        if (h != hwnd || msg != WM_COMMAND) return false;
        commands.push_back({SHORT1FROMMP(mp1), SHORT1FROMMP(mp2)});
        return true;
    };
    pmtest::WaitIdle();
    pmtest::Key(hwnd, VK_F3);
    pmtest::Key(hwnd, VK_F4);
    pmtest::Key(hwnd, VK_F3, KC_SHIFT);  // another key: no command
    pmtest::WaitIdle();
    // One entry for three keys: the table holds plain F3 alone, so F4 and Shift+F3 add nothing.
    // 730 is the command id stored in kF3.
    EXPECT_EQ(commands, (std::vector<std::pair<ULONG, ULONG>>{{730, CMDSRC_ACCELERATOR}}));
    EXPECT_TRUE(WinDestroyAccelTable(haccel));
}

/* Accelerator tables share the window layer's handles: a destroyed table's
 * handle, and a window's handle, name no table. */
TEST_F(DialogTest, AHandleOfADestroyedAcceleratorTableOrOfAWindowNamesNoTable) {
    HWND hwnd = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, RecDlgProc, NULLHANDLE, kDlgForm, nullptr);
    HACCEL first = WinLoadAccelTable(hab, NULLHANDLE, kAccelF3);
    ASSERT_NE(first, NULLHANDLE);
    ASSERT_TRUE(WinDestroyAccelTable(first));
    HACCEL second = WinLoadAccelTable(hab, NULLHANDLE, kAccelF3);
    ASSERT_NE(second, NULLHANDLE);
    EXPECT_NE(first, second);
    // The stale handle must be refused even though a table of the same template is loaded again.
    EXPECT_FALSE(WinDestroyAccelTable(first));
    EXPECT_FALSE(WinSetAccelTable(hab, first, hwnd));
    EXPECT_FALSE(WinSetAccelTable(hab, HACCEL(hwnd), hwnd));
    // The check works the other way round as well: a table's handle is not a window.
    EXPECT_FALSE(WinIsWindow(hab, HWND(second)));
    EXPECT_TRUE(WinSetAccelTable(hab, second, hwnd));
    EXPECT_TRUE(WinDestroyAccelTable(second));
}

// No template in kDialogs has the id 4711. WinLoadDlg has no window to return, while WinDlgBox
// returns a result id and so reports MBID_ERROR.
TEST_F(DialogTest, AnUnknownTemplateLoadsNothing) {
    EXPECT_EQ(WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, RecDlgProc, NULLHANDLE, 4711, nullptr),
              NULLHANDLE);
    EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, RecDlgProc, NULLHANDLE, 4711, nullptr),
              ULONG(MBID_ERROR));
}

/* The frame and dialog records made for a refused dialog are freed with the
 * refusal (the address-sanitizer run of this test reports them otherwise). */
TEST_F(DialogTest, ADialogLoadedOffTheGuiThreadIsRefused) {
    // Starts as a nonzero value, so NULLHANDLE below can only have come from the call.
    HWND hwnd = HWND_DESKTOP;
    std::thread other([&] {
        hwnd = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, RecDlgProc, NULLHANDLE, kDlgForm, nullptr);
    });
    // The join must come before hwnd is read, since the other thread writes it.
    other.join();
    EXPECT_EQ(hwnd, NULLHANDLE);
    EXPECT_TRUE(pmtest::TopLevelWindows().empty());
}

}  // namespace
}  // namespace pmcore
