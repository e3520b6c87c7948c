/*
 * input_test.cpp — real input through the queue: the hook sees clicks,
 * double-clicks and keys addressed to the window they happened on, and can
 * take them away from Qt.
 */
#include "fixture.h"

namespace pmcore {
namespace {

using InputTest = PmTest;

// Hook stores copies, so the entries stay usable after the queue reuses its QMSG. It is shared by
// the whole file: HookScope empties it on entry, and a test with several cases empties it again
// before each one.
std::vector<QMSG> g_seen;
// Zero swallows nothing, because Hook checks for non-zero before it compares characters.
ULONG g_swallowChar = 0;
// Records first and decides afterwards, so a swallowed key is still found in g_seen. Returning
// TRUE consumes the message. The character is the low word of mp2; the high word holds the virtual
// key.
BOOL EXPENTRY Hook(HAB, PQMSG pqmsg, ULONG) {
    g_seen.push_back(*pqmsg);
    return pqmsg->msg == WM_CHAR && g_swallowChar && SHORT1FROMMP(pqmsg->mp2) == g_swallowChar;
}

// Keeps the hook installed for one block. Tests create it after WaitIdle, so that messages from
// building the windows are not recorded. The destructor also resets g_swallowChar, which keeps one
// test's setting from eating keys in the next.
struct HookScope {
    explicit HookScope(HAB hab) : hab_(hab) {
        g_seen.clear();
        WinSetHook(hab_, HMQ_CURRENT, HK_INPUT, Hook, NULLHANDLE);
    }
    ~HookScope() {
        WinReleaseHook(hab_, HMQ_CURRENT, HK_INPUT, Hook, NULLHANDLE);
        g_swallowChar = 0;
    }
    HAB hab_;
};

// Relies on the button messages being numbered without gaps from WM_BUTTON1DOWN to
// WM_BUTTON3DBLCLK. Mouse moves fall outside that range, so they cannot disturb the exact
// sequences the cases expect.
std::vector<ULONG> ButtonMessagesFor(HWND hwnd) {
    std::vector<ULONG> out;
    for (const QMSG& q : g_seen)
        if (q.hwnd == hwnd && q.msg >= WM_BUTTON1DOWN && q.msg <= WM_BUTTON3DBLCLK)
            out.push_back(q.msg);
    return out;
}

TEST_F(InputTest, TheHookSeesMouseButtonsAddressedToTheWindowUnderThePointer) {
    struct Case {
        const char* name;
        bool fDouble;
        int button;
        std::vector<ULONG> expected;
    } cases[] = {
        {"single click", false, 1, {WM_BUTTON1DOWN, WM_BUTTON1UP}},
        {"double-click", true, 1, {WM_BUTTON1DOWN, WM_BUTTON1UP, WM_BUTTON1DBLCLK, WM_BUTTON1UP}},
        {"right double-click",
         true,
         2,
         {WM_BUTTON2DOWN, WM_BUTTON2UP, WM_BUTTON2DBLCLK, WM_BUTTON2UP}},
    };
    HWND hwndClient;
    NewFrame(&hwndClient, 50, 50, 400, 300);
    HWND icon = WinCreateWindow(hwndClient, WC_STATIC, "", WS_VISIBLE | SS_TEXT, 64, 16, 64, 64,
                                hwndClient, HWND_TOP, 100, nullptr, nullptr);
    ASSERT_NE(icon, NULLHANDLE);
    pmtest::WaitIdle();
    HookScope scope(hab);
    for (const Case& c : cases) {
        // The scope spans all cases, so each one must start from an empty record or it would also
        // see the clicks before it.
        g_seen.clear();
        if (c.fDouble)
            pmtest::DoubleClick(icon, c.button);
        else
            pmtest::Click(icon, c.button);
        pmtest::WaitIdle();
        EXPECT_EQ(ButtonMessagesFor(icon), c.expected) << c.name;
        // The icon lies inside the client, so a click addressed to the parent instead of the
        // innermost window would show up here.
        EXPECT_TRUE(ButtonMessagesFor(hwndClient).empty()) << c.name;
    }
}

TEST_F(InputTest, ClickPositionsArriveInWindowCoordinatesFromTheLowerLeft) {
    HWND hwndClient;
    NewFrame(&hwndClient, 50, 50, 400, 300);
    HWND hwnd = NewChild(hwndClient, 5, 20, 20, 100, 80);
    pmtest::WaitIdle();
    HookScope scope(hab);
    // The point is well off the middle on purpose: in a child 80 high, a y of 70 counted from the
    // top would arrive as roughly 10, so a missing flip cannot pass unnoticed.
    pmtest::Click(hwnd, 1, 10, 70);
    pmtest::WaitIdle();
    ASSERT_FALSE(g_seen.empty());
    // The button press has to be the very first message recorded; a mouse move passing the hook
    // ahead of it would fail the test.
    const QMSG& down = g_seen.front();
    EXPECT_EQ(down.msg, ULONG(WM_BUTTON1DOWN));
    EXPECT_EQ(SHORT1FROMMP(down.mp1), 10);
    EXPECT_EQ(SHORT2FROMMP(down.mp1), 70);
}

TEST_F(InputTest, TypedKeysGoThroughTheHookAndAConsumedKeyNeverReachesTheField) {
    HWND hwndClient;
    NewFrame(&hwndClient, 50, 50, 400, 300);
    HWND field = WinCreateWindow(hwndClient, WC_ENTRYFIELD, "", WS_VISIBLE | ES_MARGIN, 10, 10, 200,
                                 24, hwndClient, HWND_TOP, 250, nullptr, nullptr);
    ASSERT_NE(field, NULLHANDLE);
    pmtest::WaitIdle();
    HookScope scope(hab);
    g_swallowChar = 'b';
    pmtest::Type(field, "abc");
    pmtest::WaitIdle();
    EXPECT_EQ(pmtest::Text(field), "ac");
    int chars = 0;
    // Each typed key can also produce a release, so messages with KC_KEYUP are left out. The count
    // is 3 although the field shows only "ac", because the hook saw the "b" it swallowed.
    for (const QMSG& q : g_seen)
        if (q.hwnd == field && q.msg == WM_CHAR && !(SHORT1FROMMP(q.mp1) & KC_KEYUP)) ++chars;
    EXPECT_EQ(chars, 3);
}

TEST_F(InputTest, AClickGivesTheFocusToTheClickedField) {
    HWND hwndClient;
    NewFrame(&hwndClient, 50, 50, 400, 300);
    HWND one = WinCreateWindow(hwndClient, WC_ENTRYFIELD, "", WS_VISIBLE, 10, 10, 150, 24,
                               hwndClient, HWND_TOP, 1, nullptr, nullptr);
    HWND two = WinCreateWindow(hwndClient, WC_ENTRYFIELD, "", WS_VISIBLE, 10, 50, 150, 24,
                               hwndClient, HWND_TOP, 2, nullptr, nullptr);
    // The focus starts on the other field, so that the click has to move it.
    WinSetFocus(HWND_DESKTOP, one);
    pmtest::WaitIdle();
    pmtest::Click(two);
    pmtest::WaitIdle();
    EXPECT_EQ(pmtest::Focus(), two);
    // No field is named here, so the text can reach the second one only by way of the focus.
    pmtest::Type(HWND_DESKTOP, "xy");
    pmtest::WaitIdle();
    EXPECT_EQ(pmtest::Text(two), "xy");
    EXPECT_EQ(pmtest::Text(one), "");
}

TEST_F(InputTest, InputInsideABoxOpenedWhileAClickIsGivenBackStillGoesThroughTheHook) {
    HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, RecDlgProc, NULLHANDLE, kDlgRadios, nullptr);
    ASSERT_NE(dlg, NULLHANDLE);
    pmtest::WaitIdle();
    ULONG answer = 0;
    // The click on the radio button arrives as WM_CONTROL with BN_CLICKED in the high word of mp1.
    // The handler then stays inside WinMessageBox until the box is answered, so the key is handled
    // while the click's notification is still in progress.
    g_handler = [&](HWND h, ULONG msg, MPARAM mp1, MPARAM, MRESULT*) {
        if (h != dlg || msg != WM_CONTROL || SHORT2FROMMP(mp1) != BN_CLICKED) return false;
        answer = WinMessageBox(HWND_DESKTOP, dlg, "Nested", "Nested", 0, MB_ENTER);
        return true;
    };
    pmtest::RecordBoxes(TRUE);
    // The key has to end the box. If it did not, MBID_ERROR would become the answer and the
    // comparison with MBID_ENTER would fail.
    pmtest::OnBox([](const pmtest::Box&) -> ULONG {
        pmtest::Key(pmtest::TopLevelWindows("Nested").front(), VK_NEWLINE);
        pmtest::WaitIdle();
        return MBID_ERROR;  // too late: the key has answered
    });
    HookScope scope(hab);
    pmtest::Click(WinWindowFromID(dlg, 22));
    pmtest::WaitIdle();
    EXPECT_EQ(answer, ULONG(MBID_ENTER));
    bool hookedKey = false;
    for (const QMSG& q : g_seen)
        if (q.msg == WM_CHAR && SHORT2FROMMP(q.mp2) == VK_NEWLINE) hookedKey = true;
    EXPECT_TRUE(hookedKey);
    // The button must still end up checked, even though a whole box ran inside its notification.
    EXPECT_TRUE(WinSendMsg(WinWindowFromID(dlg, 22), BM_QUERYCHECK, 0, 0));
}

}  // namespace
}  // namespace pmcore
