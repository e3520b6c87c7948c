/*
 * handles_test.cpp — handles, creation, destruction, window words and
 * relations.
 */
#include "fixture.h"

#include <cstring>

namespace pmcore {
namespace {

using HandlesTest = PmTest;

// Each table row wraps one call so that it takes a handle and returns a ULONG. The other arguments
// are valid, so a zero result comes from the handle.
TEST_F(HandlesTest, CallsOnDestroyedOrUnknownHandlesFailWithoutCrashing) {
    HWND hwndClient;
    HWND hwndFrame = NewFrame(&hwndClient);
    HWND hwndChild = NewChild(hwndClient, 7);
    ASSERT_TRUE(WinDestroyWindow(hwndChild));
    char buf[8] = "x";
    SWP swp;
    RECTL rcl;
    struct Case {
        const char* name;
        std::function<ULONG(HWND)> call;
    } cases[] = {
        {"WinIsWindow", [&](HWND h) { return WinIsWindow(hab, h); }},
        {"WinDestroyWindow", [](HWND h) { return WinDestroyWindow(h); }},
        {"WinSendMsg", [](HWND h) { return ULONGFROMMR(WinSendMsg(h, WM_USER, 0, 0)); }},
        {"WinPostMsg", [](HWND h) { return WinPostMsg(h, WM_USER, 0, 0); }},
        {"WinSetWindowText", [](HWND h) { return WinSetWindowText(h, "t"); }},
        {"WinQueryWindowText", [&](HWND h) { return ULONG(WinQueryWindowText(h, 8, buf)); }},
        {"WinQueryWindowTextLength", [](HWND h) { return ULONG(WinQueryWindowTextLength(h)); }},
        {"WinSetWindowPtr", [](HWND h) { return WinSetWindowPtr(h, QWL_USER, (PVOID)1); }},
        {"WinQueryWindowPtr",
         [](HWND h) { return ULONG(uintptr_t(WinQueryWindowPtr(h, QWL_USER))); }},
        {"WinQueryWindowULong", [](HWND h) { return WinQueryWindowULong(h, QWL_STYLE); }},
        {"WinSetWindowBits", [](HWND h) { return WinSetWindowBits(h, QWL_STYLE, 1, 1); }},
        {"WinSetWindowPos", [](HWND h) { return WinSetWindowPos(h, 0, 1, 1, 1, 1, SWP_MOVE); }},
        {"WinQueryWindowPos", [&](HWND h) { return WinQueryWindowPos(h, &swp); }},
        {"WinQueryWindowRect", [&](HWND h) { return WinQueryWindowRect(h, &rcl); }},
        {"WinShowWindow", [](HWND h) { return WinShowWindow(h, TRUE); }},
        {"WinEnableWindow", [](HWND h) { return WinEnableWindow(h, TRUE); }},
        {"WinIsWindowEnabled", [](HWND h) { return WinIsWindowEnabled(h); }},
        {"WinIsWindowVisible", [](HWND h) { return WinIsWindowVisible(h); }},
        {"WinSetFocus", [](HWND h) { return WinSetFocus(HWND_DESKTOP, h); }},
        {"WinSetParent", [&](HWND h) { return WinSetParent(h, hwndClient, TRUE); }},
        {"WinSetOwner", [&](HWND h) { return WinSetOwner(h, hwndClient); }},
        {"WinQueryWindow", [](HWND h) { return WinQueryWindow(h, QW_PARENT); }},
        {"WinWindowFromID", [](HWND h) { return WinWindowFromID(h, 7); }},
        {"WinSetPresParam",
         [](HWND h) {
             // A real value with its proper length of 4, so that the parameter itself gives no
             // reason to fail.
             LONG c = 4;
             return WinSetPresParam(h, PP_BACKGROUNDCOLORINDEX, 4, &c);
         }},
        {"WinQueryWindowProcess",
         [](HWND h) { return WinQueryWindowProcess(h, nullptr, nullptr); }},
        {"WinDismissDlg", [](HWND h) { return WinDismissDlg(h, 1); }},
    };
    // One handle was valid until its window was destroyed; the other two were not obtained from
    // any call.
    for (HWND bad : {hwndChild, HWND(0x7FFF1234), HWND(0xFFFFFFFF)}) {
        for (const Case& c : cases)
            EXPECT_EQ(c.call(bad), 0u) << c.name << " on " << std::hex << bad;
    }
    // None of the failing calls may have touched a live window.
    EXPECT_TRUE(WinIsWindow(hab, hwndFrame));
}

// The child is destroyed just before the next is created, so its slot is free to be used again.
// The new handle must differ all the same, or old copies would name the wrong window.
TEST_F(HandlesTest, AHandleOfADestroyedWindowNeverNamesTheWindowThatReusesItsSlot) {
    HWND hwndClient;
    NewFrame(&hwndClient);
    HWND first = NewChild(hwndClient, 1);
    WinDestroyWindow(first);
    HWND second = NewChild(hwndClient, 2);
    EXPECT_NE(first, second);
    EXPECT_FALSE(WinIsWindow(hab, first));
    EXPECT_TRUE(WinIsWindow(hab, second));
    EXPECT_GT(second, HWND_BOTTOM);  // never one of the special windows
}

// The handler answers WM_CREATE for any window, so it is set after the frame and its client exist.
TEST_F(HandlesTest, ANonzeroResultOfWmCreateRefusesTheWindow) {
    HWND hwndClient;
    NewFrame(&hwndClient);
    g_handler = [](HWND, ULONG msg, MPARAM, MPARAM, MRESULT* pmr) {
        if (msg != WM_CREATE) return false;
        *pmr = MRFROMLONG(1);
        return true;
    };
    g_log.clear();
    HWND hwnd = NewChild(hwndClient, 3);
    EXPECT_EQ(hwnd, NULLHANDLE);
    // The refused window must not stay behind in its parent's list of children.
    EXPECT_EQ(WinWindowFromID(hwndClient, 3), NULLHANDLE);
    ASSERT_FALSE(g_log.empty());
    // Nothing that g_log records may come before WM_CREATE.
    EXPECT_EQ(g_log.front().msg, ULONG(WM_CREATE));
}

TEST_F(HandlesTest, WmDestroyReachesTheWindowThenItsChildrenWithADestroyNoticeForEach) {
    HWND hwndClient;
    NewFrame(&hwndClient);
    HWND parent = NewChild(hwndClient, 1, 0, 0, 100, 100);
    HWND kid1 = NewChild(parent, 2), kid2 = NewChild(parent, 3);
    // The notice is passed without captures, which a function pointer requires, so the list it
    // fills has to be static. It outlives the test and is therefore emptied first.
    static std::vector<HWND> notices;
    notices.clear();
    auto notice = [](ULONG kind, const QMSG* q, void*) {
        if (kind == PMN_WINDOWDESTROYED) notices.push_back(q->hwnd);
    };
    ASSERT_TRUE(PmAddNotice(notice, nullptr));
    g_log.clear();
    ASSERT_TRUE(WinDestroyWindow(parent));
    // Removed with the same pair of arguments as it was added, before TearDown destroys further
    // windows and adds to the list.
    PmRemoveNotice(notice, nullptr);
    std::vector<Msg> destroys;
    for (const Msg& m : g_log)
        if (m.msg == WM_DESTROY) destroys.push_back(m);
    // The parent comes first, then the children in the order they were created; the notices below
    // follow the same order.
    EXPECT_EQ(destroys,
              (std::vector<Msg>{{parent, WM_DESTROY}, {kid1, WM_DESTROY}, {kid2, WM_DESTROY}}));
    EXPECT_EQ(notices, (std::vector<HWND>{parent, kid1, kid2}));
    for (HWND h : {parent, kid1, kid2}) EXPECT_FALSE(WinIsWindow(hab, h));
}

// The handle stops working at once, while the window's record has to last until the running
// procedure has returned.
TEST_F(HandlesTest, AWindowDestroyedInsideItsOwnProcedureIsTornDownAfterItReturns) {
    HWND hwndClient;
    NewFrame(&hwndClient);
    HWND hwnd = NewChild(hwndClient, 5);
    HWND kid = NewChild(hwnd, 6);
    bool goneAtOnceInside = false;
    g_handler = [&](HWND h, ULONG msg, MPARAM, MPARAM, MRESULT*) {
        if (h != hwnd || msg != WM_USER) return false;
        WinDestroyWindow(h);
        WinDestroyWindow(h);  // a second time does nothing more
        // The child was created with WS_VISIBLE, so a style of 0 means that the handle no longer
        // names a window. Its own child is gone by now too.
        goneAtOnceInside = WinQueryWindowULong(h, QWL_STYLE) == 0 && !WinIsWindow(0, kid);
        // Returning true keeps RecProc from calling WinDefWindowProc with the dead handle.
        return true;
    };
    g_log.clear();
    ASSERT_TRUE(WinPostMsg(hwnd, WM_USER, 0, 0));
    EXPECT_TRUE(pmtest::WaitIdle());
    EXPECT_TRUE(goneAtOnceInside);
    // Two calls to WinDestroyWindow, but a single WM_DESTROY.
    EXPECT_EQ(Logged(hwnd, {WM_DESTROY}).size(), 1u);
    EXPECT_FALSE(WinIsWindow(hab, hwnd));
    EXPECT_TRUE(WinIsWindow(hab, hwndClient));
}

TEST_F(HandlesTest, TheLayerCleansUpAWindowWhoseProcedureSwallowsWmDestroy) {
    HWND hwndClient;
    NewFrame(&hwndClient);
    HWND hwnd = NewChild(hwndClient, 5);
    // Returning true for WM_DESTROY means WinDefWindowProc does not see it, so the cleanup cannot
    // depend on default processing.
    g_handler = [](HWND, ULONG msg, MPARAM, MPARAM, MRESULT*) { return msg == WM_DESTROY; };
    ASSERT_TRUE(WinDestroyWindow(hwnd));
    EXPECT_FALSE(WinIsWindow(hab, hwnd));
    EXPECT_EQ(WinWindowFromID(hwndClient, 5), NULLHANDLE);
}

TEST_F(HandlesTest, QwlUserKeepsAWholePointerAndTheULongAccessorSeesItsLowHalf) {
    HWND hwndClient;
    NewFrame(&hwndClient);
    // Both halves are nonzero and different, so a pointer cut to 32 bits would show: the low half
    // is 0x9ABCDEF0.
    PVOID p = reinterpret_cast<PVOID>(uintptr_t(0x123456789ABCDEF0ull));
    ASSERT_TRUE(WinSetWindowPtr(hwndClient, QWL_USER, p));
    EXPECT_EQ(WinQueryWindowPtr(hwndClient, QWL_USER), p);
    EXPECT_EQ(WinQueryWindowULong(hwndClient, QWL_USER), 0x9ABCDEF0u);
    // Writing through the ULONG accessor replaces the whole pointer. If it changed the low half
    // alone, 0x12345678 would remain above the 6.
    ASSERT_TRUE(WinSetWindowULong(hwndClient, QWL_USER, 6));
    EXPECT_EQ(WinQueryWindowPtr(hwndClient, QWL_USER), reinterpret_cast<PVOID>(6));
    ASSERT_TRUE(WinSetWindowULong(hwndClient, 4, 0xCAFE));  // the class's own words
    EXPECT_EQ(WinQueryWindowULong(hwndClient, 4), 0xCAFEu);
    // The class has 8 bytes: a ULONG at 4 fills bytes 4 to 7 and fits, one at 12 would need bytes
    // 12 to 15.
    EXPECT_FALSE(WinSetWindowULong(hwndClient, 12, 1));  // beyond its 8 bytes
}

TEST_F(HandlesTest, WindowBitsChangeOnlyTheMaskedBitsOfTheStyle) {
    HWND hwndClient;
    NewFrame(&hwndClient);
    HWND hwnd = WinCreateWindow(hwndClient, "REC", "", WS_VISIBLE | WS_CLIPSIBLINGS | SS_TEXT, 0, 0,
                                10, 10, hwndClient, HWND_TOP, 100, nullptr, nullptr);
    // The mask selects bit 0 alone and the data has it clear, so SS_TEXT loses its bit and the
    // other ones in the data are ignored. The next call sets the two low bits, which gives
    // SS_ICON, and WS_VISIBLE and WS_CLIPSIBLINGS stay as they were.
    WinSetWindowBits(hwnd, QWL_STYLE, 0xFFFFFFFE, 0x00000001);
    WinSetWindowBits(hwnd, QWL_STYLE, 3, 3);
    EXPECT_EQ(WinQueryWindowULong(hwnd, QWL_STYLE), WS_VISIBLE | WS_CLIPSIBLINGS | SS_ICON);
}

TEST_F(HandlesTest, RelationsFollowParentOwnerAndIds) {
    HWND hwndClient;
    HWND hwndFrame = NewFrame(&hwndClient);
    HWND hwnd = NewChild(hwndClient, 42);
    EXPECT_EQ(WinWindowFromID(hwndFrame, FID_CLIENT), hwndClient);
    EXPECT_EQ(WinWindowFromID(hwndClient, 42), hwnd);
    EXPECT_EQ(WinQueryWindow(hwnd, QW_PARENT), hwndClient);
    EXPECT_EQ(WinQueryWindow(hwnd, QW_OWNER), hwndClient);
    EXPECT_EQ(WinQueryWindow(hwndFrame, QW_PARENT), HWND_DESKTOP);
    // Owner and parent are separate relations: this changes the owner and leaves the parent alone.
    ASSERT_TRUE(WinSetOwner(hwnd, hwndFrame));
    EXPECT_EQ(WinQueryWindow(hwnd, QW_OWNER), hwndFrame);
    // hwnd is a child of hwndClient, so the client cannot become its child in turn.
    EXPECT_FALSE(WinSetParent(hwndClient, hwnd, TRUE));  // no cycles
    ASSERT_TRUE(WinSetParent(hwnd, HWND_DESKTOP, TRUE));
    EXPECT_EQ(WinQueryWindow(hwnd, QW_PARENT), HWND_DESKTOP);
    // The lookup by id searches the present children, so the window is not found while the desktop
    // is its parent and is found again after it returns.
    EXPECT_EQ(WinWindowFromID(hwndClient, 42), NULLHANDLE);
    ASSERT_TRUE(WinSetParent(hwnd, hwndClient, TRUE));
    EXPECT_EQ(WinWindowFromID(hwndClient, 42), hwnd);
    // If a check above ends the test early, the child may still sit on the desktop and is found
    // there by TearDown. Here it is back in the frame and is destroyed with it; the later call on
    // its dead handle just returns 0.
    made.push_back(hwnd);
}

TEST_F(HandlesTest, TextIsTruncatedToTheBufferAndTheLengthIsWhole) {
    HWND hwndClient;
    NewFrame(&hwndClient);
    ASSERT_TRUE(WinSetWindowText(hwndClient, "Customer"));
    char buf[5];
    // Five bytes hold four characters and the terminating zero, which the result does not count.
    // The full length, 8, has to be asked for separately.
    EXPECT_EQ(WinQueryWindowText(hwndClient, sizeof buf, buf), 4);
    EXPECT_STREQ(buf, "Cust");
    EXPECT_EQ(WinQueryWindowTextLength(hwndClient), 8);
}

}  // namespace
}  // namespace pmcore
