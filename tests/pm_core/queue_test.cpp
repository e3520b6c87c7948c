/*
 * queue_test.cpp — posting, retrieving, dispatching, the input hook and
 * the notices for the call library.
 */
#include "fixture.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace pmcore {
namespace {

using QueueTest = PmTest;

// Copies of what Hook was given, in order of retrieval. Messages for other windows may be among
// them, so the test filters by window.
std::vector<QMSG> g_hooked;
bool g_consume = false;
ULONG g_consumeMsg = 0;
// Records before it decides, so a consumed message is still listed. Only messages equal to
// g_consumeMsg are consumed, and only while g_consume is set.
BOOL EXPENTRY Hook(HAB, PQMSG pqmsg, ULONG) {
    g_hooked.push_back(*pqmsg);
    return g_consume && pqmsg->msg == g_consumeMsg;
}

TEST_F(QueueTest, APostFromAnotherThreadWakesTheWaitingLoop) {
    HWND hwndClient;
    NewFrame(&hwndClient);
    std::thread worker([&] {
        // The delay gives the main thread time to run out of messages and block in WinGetMsg, so
        // that the post has to wake it.
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        WinPostMsg(hwndClient, WM_USER + 7, MPFROMLONG(42), 0);
    });
    QMSG qmsg;
    bool got = false;
    // Other messages are dispatched as usual until the posted one turns up; its mp1 shows that the
    // parameter crossed the threads intact.
    while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0)) {
        if (qmsg.hwnd == hwndClient && qmsg.msg == WM_USER + 7) {
            got = LONGFROMMP(qmsg.mp1) == 42;
            break;
        }
        WinDispatchMsg(hab, &qmsg);
    }
    worker.join();
    EXPECT_TRUE(got);
}

TEST_F(QueueTest, WmQuitEndsWinGetMsgAndMessagesKeepTheirOrder) {
    HWND hwndClient;
    NewFrame(&hwndClient);
    pmtest::WaitIdle();
    // WM_QUIT goes to the queue with no window, in the middle of the others, to show that it keeps
    // its place in the order.
    for (ULONG m : std::vector<ULONG>{WM_USER + 1, WM_USER + 2, WM_QUIT, WM_USER + 3})
        WinPostMsg(m == WM_QUIT ? NULLHANDLE : hwndClient, m, 0, 0);
    std::vector<ULONG> seen;
    QMSG qmsg;
    while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0)) seen.push_back(qmsg.msg);
    // WinGetMsg fills in qmsg even when it returns FALSE.
    EXPECT_EQ(qmsg.msg, ULONG(WM_QUIT));
    EXPECT_EQ(seen, (std::vector<ULONG>{WM_USER + 1, WM_USER + 2}));
    // The quit ends the loop but does not empty the queue: the message posted after it is still
    // there and comes next.
    ASSERT_TRUE(WinPeekMsg(hab, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE));
    EXPECT_EQ(qmsg.msg, WM_USER + 3);
}

TEST_F(QueueTest, AMessagePostedToAWindowDestroyedSinceIsDroppedWithANotice) {
    // Static so that the lambda can use it without a capture; the counter reaches the lambda
    // through the user pointer instead. Being static, it has to be cleared for each case.
    static std::vector<QMSG> dropped;
    auto notice = [](ULONG kind, const QMSG* q, void* user) {
        if (kind == PMN_MSGDROPPED) dropped.push_back(*q);
        // Counts notices of all kinds, while dropped collects only the lost messages.
        ++*static_cast<int*>(user);
    };
    // The window goes before its message is retrieved (the queue drops it),
    // or after the message was retrieved and before it is dispatched (the
    // dispatch drops it): the call library frees a reply on either notice.
    struct Case {
        const char* what;
        bool fRetrieveFirst;
    };
    for (const Case& c :
         {Case{"destroyed while queued", false}, Case{"destroyed once retrieved", true}}) {
        SCOPED_TRACE(c.what);
        HWND hwndClient;
        NewFrame(&hwndClient);
        HWND hwnd = NewChild(hwndClient, 9);
        pmtest::WaitIdle();
        dropped.clear();
        int calls = 0;
        ASSERT_TRUE(PmAddNotice(notice, &calls));
        ASSERT_TRUE(WinPostMsg(hwnd, WM_USER + 5, MPFROMLONG(77), 0));
        QMSG qmsg{};
        if (c.fRetrieveFirst) {
            ASSERT_TRUE(WinPeekMsg(hab, &qmsg, hwnd, WM_USER + 5, WM_USER + 5, PM_REMOVE));
        }
        WinDestroyWindow(hwnd);
        // A refused post is never queued, so it adds no drop notice to the count checked below.
        EXPECT_FALSE(WinPostMsg(hwnd, WM_USER + 6, 0, 0));  // refused at once
        // The retrieved copy still names the destroyed window, and dispatching it must produce the
        // notice instead of a call to the window procedure.
        if (c.fRetrieveFirst) WinDispatchMsg(hab, &qmsg);
        pmtest::WaitIdle();
        ASSERT_TRUE(PmRemoveNotice(notice, &calls));
        // Function and user pointer were registered once, so a second removal finds nothing.
        EXPECT_FALSE(PmRemoveNotice(notice, &calls));
        ASSERT_EQ(dropped.size(), 1u);
        EXPECT_EQ(dropped[0].hwnd, hwnd);
        EXPECT_EQ(dropped[0].msg, WM_USER + 5);
        EXPECT_EQ(LONGFROMMP(dropped[0].mp1), 77);
        EXPECT_EQ(Logged(hwnd, {WM_USER + 5}).size(), 0u);
        EXPECT_EQ(calls, 2);  // the destroy notice and the drop
    }
}

TEST_F(QueueTest, TheDispatchedMessageIsTheInnermostDispatch) {
    HWND hwndClient;
    NewFrame(&hwndClient);
    HWND a = NewChild(hwndClient, 1), b = NewChild(hwndClient, 2);
    std::vector<std::pair<HWND, ULONG>> seen;
    // Notes the window and message of the current dispatch, or a pair of zeros when there is none.
    auto note = [&] {
        const QMSG* q = PmQueryDispatchedMsg();
        seen.push_back(q ? std::make_pair(q->hwnd, q->msg) : std::make_pair(HWND(0), ULONG(0)));
    };
    // The first child's handler notes its own message, then runs a nested loop in which the second
    // child notes WM_USER + 2. Back outside, the first message must be current again, and it stays
    // so during WinSendMsg. That gives four entries, and the call after WaitIdle adds the zeros.
    g_handler = [&](HWND h, ULONG msg, MPARAM, MPARAM, MRESULT*) {
        if (h == a && msg == WM_USER + 1) {
            note();
            WinPostMsg(b, WM_USER + 2, 0, 0);
            QMSG q;
            while (WinPeekMsg(hab, &q, NULLHANDLE, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &q);
            note();
            WinSendMsg(b, WM_USER + 3, 0, 0);  // sent, not dispatched
            return true;
        }
        if (h == b && (msg == WM_USER + 2 || msg == WM_USER + 3)) {
            note();
            return true;
        }
        return false;
    };
    WinPostMsg(a, WM_USER + 1, 0, 0);
    pmtest::WaitIdle();
    note();
    using P = std::pair<HWND, ULONG>;
    EXPECT_EQ(seen,
              (std::vector<P>{
                  {a, WM_USER + 1}, {b, WM_USER + 2}, {a, WM_USER + 1}, {a, WM_USER + 1}, {0, 0}}));
}

TEST_F(QueueTest, TheHookSeesEveryRetrievedMessageAndTrueConsumesIt) {
    HWND hwndClient;
    NewFrame(&hwndClient);
    pmtest::WaitIdle();
    g_hooked.clear();
    g_consume = true;
    g_consumeMsg = WM_USER + 2;
    ASSERT_TRUE(WinSetHook(hab, HMQ_CURRENT, HK_INPUT, Hook, NULLHANDLE));
    for (ULONG m : {WM_USER + 1, WM_USER + 2, WM_USER + 3}) WinPostMsg(hwndClient, m, 0, 0);
    // The posted messages are still queued at this point, so clearing the log loses none of them.
    g_log.clear();
    pmtest::WaitIdle();
    ASSERT_TRUE(WinReleaseHook(hab, HMQ_CURRENT, HK_INPUT, Hook, NULLHANDLE));
    EXPECT_FALSE(WinReleaseHook(hab, HMQ_CURRENT, HK_INPUT, Hook, NULLHANDLE));
    g_consume = false;
    std::vector<ULONG> hooked;
    for (const QMSG& q : g_hooked)
        if (q.hwnd == hwndClient) hooked.push_back(q.msg);
    // The hook lists all three, but the window's log lacks the consumed one in the middle.
    EXPECT_EQ(hooked, (std::vector<ULONG>{WM_USER + 1, WM_USER + 2, WM_USER + 3}));
    EXPECT_EQ(Logged(hwndClient, {WM_USER + 1, WM_USER + 2, WM_USER + 3}),
              (std::vector<ULONG>{WM_USER + 1, WM_USER + 3}));
}

TEST_F(QueueTest, WmCloseQuitsAndTheQuitSurvivesTheWindowThatAskedForIt) {
    HWND hwndClient;
    HWND hwndFrame = NewFrame(&hwndClient);
    pmtest::WaitIdle();
    WinSendMsg(hwndFrame, WM_CLOSE, 0, 0);  // the frame hands it to its client
    // Destroying the frame before the queue is read shows that the quit belongs to the queue and
    // is not dropped along with the window's own messages.
    WinDestroyWindow(hwndFrame);
    QMSG qmsg;
    EXPECT_FALSE(WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0));
    EXPECT_EQ(qmsg.msg, ULONG(WM_QUIT));
}

TEST_F(QueueTest, WinSendMsgFromAnotherThreadIsRefused) {
    HWND hwndClient;
    NewFrame(&hwndClient);
    g_log.clear();
    // The thread is joined before the log is read, so an empty log means the message was refused
    // and not merely late.
    std::thread([&] { WinSendMsg(hwndClient, WM_USER + 9, 0, 0); }).join();
    EXPECT_TRUE(Logged(hwndClient, {WM_USER + 9}).empty());
}

}  // namespace
}  // namespace pmcore
