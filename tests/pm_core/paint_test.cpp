/*
 * paint_test.cpp — painting of client windows through WM_PAINT, and the
 * children they redraw while they paint.
 */
#include "fixture.h"
#include "tests/support/iconpaint.h"

#include <chrono>
#include <thread>

namespace pmcore {
namespace {

constexpr ULONG WM_PING = WM_USER + 1;

/* A handler that notes, in order, the pings and paints hwndClient gets. */
auto RecordPingsAndPaints(HWND hwndClient, std::vector<ULONG>& seen) {
    return [hwndClient, &seen](HWND hwnd, ULONG msg, MPARAM, MPARAM, MRESULT*) {
        if (hwnd == hwndClient && (msg == WM_PAINT || msg == WM_PING)) seen.push_back(msg);
        return false;
    };
}

class PaintTest : public PmTest {
protected:
    /* A shown client, with a child (phwndOther) when asked for, whose pings
     * and paints land in seen from now on. */
    HWND RecordedClient(std::vector<ULONG>& seen, HWND* phwndOther = nullptr) {
        HWND hwndClient;
        NewFrame(&hwndClient);
        if (phwndOther) *phwndOther = NewChild(hwndClient, 1);
        pmtest::WaitIdle();
        g_handler = RecordPingsAndPaints(hwndClient, seen);
        return hwndClient;
    }
    /* A recorded client with a ping waiting for it and a paint asked for
     * after; *phwndOther is its child, whose messages a filtered loop takes. */
    HWND PingWaitingThenPaint(std::vector<ULONG>& seen, HWND* phwndOther) {
        HWND hwndClient = RecordedClient(seen, phwndOther);
        WinPostMsg(hwndClient, WM_PING, MPVOID, MPVOID);
        WinInvalidateRect(hwndClient, nullptr, FALSE);
        return hwndClient;
    }
    static bool RunUntilBoth(const std::vector<ULONG>& seen) {
        return pmtest::RunUntil([&] { return seen.size() >= 2; }, 3000);
    }
};

/* The main window's way of painting: fill what needs it, then erase each
 * icon child through a space of its own and invalidate it, so that the
 * icon control draws its icon again. */
struct EraseIconsOnPaint {
    HWND hwndClient;
    std::vector<HWND> icons;
    int* pcPaints;
    bool operator()(HWND hwnd, ULONG msg, MPARAM, MPARAM, MRESULT*) {
        if (hwnd != hwndClient || msg != WM_PAINT) return false;
        ++*pcPaints;
        RECTL rclPaint;
        HPS hps = WinBeginPaint(hwnd, NULLHANDLE, &rclPaint);
        WinFillRect(hps, &rclPaint, CLR_BACKGROUND);
        for (HWND hwndIcon : icons) testpaint::EraseAndInvalidateIcon(hwndIcon);
        WinEndPaint(hps);
        return true;
    }
};

TEST_F(PaintTest, AClientThatRedrawsItsIconsWhilePaintingIsPaintedOnceNotOverAndOver) {
    HWND hwndClient;
    NewFrame(&hwndClient);
    std::vector<HWND> icons;
    for (ULONG id : {100u, 110u}) {
        HWND hwndIcon =
            WinCreateWindow(hwndClient, WC_STATIC, "", WS_VISIBLE | SS_ICON, LONG(id) - 60, 16, 32,
                            64, hwndClient, HWND_TOP, id, nullptr, nullptr);
        ASSERT_NE(hwndIcon, NULLHANDLE);
        icons.push_back(hwndIcon);
    }
    int cPaints = 0;
    g_handler = EraseIconsOnPaint{hwndClient, icons, &cPaints};
    WinInvalidateRect(hwndClient, nullptr, FALSE);
    ASSERT_TRUE(pmtest::RunUntil([&] { return cPaints > 0; }, 3000));

    /* Nothing changes from now on, so nothing is painted again. */
    cPaints = 0;
    pmtest::RunUntil([] { return false; }, 300);
    EXPECT_EQ(cPaints, 0);
}

/* Paint has the lowest priority: a message already posted is handed out
 * before the paint asked for earlier, and paint still comes while posted
 * messages keep arriving. */
TEST_F(PaintTest, APostedMessageIsHandedOutBeforeAPaintAskedForEarlier) {
    std::vector<ULONG> seen;
    HWND hwndClient = RecordedClient(seen);
    WinInvalidateRect(hwndClient, nullptr, FALSE);
    WinPostMsg(hwndClient, WM_PING, MPVOID, MPVOID);
    ASSERT_TRUE(RunUntilBoth(seen));
    g_handler = nullptr;
    EXPECT_EQ(seen, (std::vector<ULONG>{WM_PING, WM_PAINT}));
}

TEST_F(PaintTest, PaintComesWhilePostedMessagesKeepArriving) {
    HWND hwndClient;
    NewFrame(&hwndClient);
    pmtest::WaitIdle();
    int cPings = 0, cPaints = 0;
    g_handler = [&](HWND hwnd, ULONG msg, MPARAM, MPARAM, MRESULT*) {
        if (hwnd != hwndClient) return false;
        if (msg == WM_PAINT) ++cPaints;
        if (msg != WM_PING) return false;
        ++cPings;
        WinPostMsg(hwndClient, WM_PING, MPVOID, MPVOID);  // one always waits
        return true;
    };
    WinPostMsg(hwndClient, WM_PING, MPVOID, MPVOID);
    ASSERT_TRUE(pmtest::RunUntil([&] { return cPings > 10; }, 3000));
    WinInvalidateRect(hwndClient, nullptr, FALSE);
    EXPECT_TRUE(pmtest::RunUntil([&] { return cPaints > 0; }, 3000));
    g_handler = nullptr;
    pmtest::WaitIdle();
}

/* Held paint waits one frame (16 ms), no less and no more: while a stream
 * of posted messages always keeps one waiting, a paint asked for comes no
 * sooner than a frame after it was asked for, and is let go at the first
 * turn of the loop after that frame. Each ping takes at least a
 * millisecond, so at most a frame's worth of pings come before it is let
 * go, and one more may run before the paint itself. A slow machine makes
 * the wait longer in time and shorter in pings, so neither bound fails for
 * being slow. */
TEST_F(PaintTest, HeldPaintWaitsOneFrameWhilePostedMessagesKeepComing) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kFrame = std::chrono::milliseconds(16);
    constexpr auto kPing = std::chrono::milliseconds(1);
    HWND hwndClient;
    NewFrame(&hwndClient);
    pmtest::WaitIdle();
    int cPings = 0;
    Clock::time_point asked, painted;
    bool fPainted = false;
    g_handler = [&](HWND hwnd, ULONG msg, MPARAM, MPARAM, MRESULT*) {
        if (hwnd != hwndClient) return false;
        if (msg == WM_PAINT && !fPainted) {
            painted = Clock::now();
            fPainted = true;
        }
        if (msg != WM_PING) return false;
        for (Clock::time_point start = Clock::now(); Clock::now() - start < kPing;) {
        }
        ++cPings;
        if (!fPainted) WinPostMsg(hwndClient, WM_PING, MPVOID, MPVOID);
        return true;
    };
    WinPostMsg(hwndClient, WM_PING, MPVOID, MPVOID);
    asked = Clock::now();
    WinInvalidateRect(hwndClient, nullptr, FALSE);
    bool fCame = pmtest::RunUntil([&] { return fPainted; }, 3000);
    g_handler = nullptr;
    pmtest::WaitIdle();
    ASSERT_TRUE(fCame);
    EXPECT_GE(painted - asked, kFrame) << "paint came before a frame was over";
    EXPECT_LE(cPings, kFrame / kPing + 2) << "paint waited past the frame";
}

/* A post another thread has announced (the call library's notification of
 * a request under way) comes before a paint asked for while it was on its
 * way; one that never comes holds paint no longer than a frame. The other
 * thread posts within a frame only on an idle machine: here the wait is long
 * enough for it on any, and the test ends as soon as the post came. */
TEST_F(PaintTest, AnAnnouncedPostIsHandedOutBeforeAPaintAskedForWhileItCame) {
    pmtest::PaintFrame frame(10000);
    std::vector<ULONG> seen;
    HWND hwndClient = RecordedClient(seen);
    PmExpectPost(TRUE);
    WinInvalidateRect(hwndClient, nullptr, FALSE);
    QMSG qmsg;
    EXPECT_FALSE(WinPeekMsg(hab, &qmsg, NULLHANDLE, 0, 0, PM_NOREMOVE));
    EXPECT_TRUE(seen.empty()) << "the announcement holds the paint";
    std::thread poster([hwndClient] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        WinPostMsg(hwndClient, WM_PING, MPVOID, MPVOID);
        PmExpectPost(FALSE);
    });
    bool both = RunUntilBoth(seen);
    poster.join();
    g_handler = nullptr;
    ASSERT_TRUE(both);
    EXPECT_EQ(seen, (std::vector<ULONG>{WM_PING, WM_PAINT}));
}

/* A loop that comes back to the queue late (a busy or descheduled GUI
 * thread) still hands out first what was posted before the paint's frame
 * was over: lateness changes when messages come, not their order. A look
 * that takes only another window's messages meets the paint first and
 * holds it for the ping. */
TEST_F(PaintTest, AMessagePostedWithinTheFrameComesFirstHoweverLateTheLoopComesBack) {
    std::vector<ULONG> seen;
    HWND hwndOther;
    PingWaitingThenPaint(seen, &hwndOther);
    QMSG qmsg;
    EXPECT_FALSE(WinPeekMsg(hab, &qmsg, hwndOther, 0, 0, PM_NOREMOVE));
    EXPECT_TRUE(seen.empty()) << "the waiting ping holds the paint";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // three frames late
    ASSERT_TRUE(RunUntilBoth(seen));
    g_handler = nullptr;
    EXPECT_EQ(seen, (std::vector<ULONG>{WM_PING, WM_PAINT}));
}

/* A loop that takes only some messages (a filter) leaves the others where
 * they are; those hold paint a frame and no longer, or paint would wait for
 * as long as that loop runs. */
TEST_F(PaintTest, AMessageAFilteredLoopLeavesHoldsPaintOnlyAFrame) {
    std::vector<ULONG> seen;
    HWND hwndOther;
    HWND hwndClient = PingWaitingThenPaint(seen, &hwndOther);
    QMSG qmsg;
    for (int i = 0; i < 3000 && seen.empty(); ++i) {
        if (WinPeekMsg(hab, &qmsg, hwndOther, 0, 0, PM_REMOVE))
            WinDispatchMsg(hab, &qmsg);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(seen, (std::vector<ULONG>{WM_PAINT}));
    EXPECT_TRUE(WinPeekMsg(hab, &qmsg, hwndClient, WM_PING, WM_PING, PM_NOREMOVE))
        << "the ping waits for a loop that takes it";
    pmtest::WaitIdle();
    g_handler = nullptr;
    EXPECT_EQ(seen, (std::vector<ULONG>{WM_PAINT, WM_PING}));
}

TEST_F(PaintTest, AnAnnouncedPostThatNeverComesHoldsPaintOnlyAFrame) {
    HWND hwndClient;
    NewFrame(&hwndClient);
    pmtest::WaitIdle();
    int cPaints = 0;
    g_handler = [&](HWND hwnd, ULONG msg, MPARAM, MPARAM, MRESULT*) {
        if (hwnd == hwndClient && msg == WM_PAINT) ++cPaints;
        return false;
    };
    PmExpectPost(TRUE);
    WinInvalidateRect(hwndClient, nullptr, FALSE);
    EXPECT_TRUE(pmtest::RunUntil([&] { return cPaints > 0; }, 3000));
    PmExpectPost(FALSE);
    g_handler = nullptr;
}

}  // namespace
}  // namespace pmcore
