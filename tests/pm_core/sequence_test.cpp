/*
 * sequence_test.cpp — whole message sequences of the commonest window
 * operations: every message each window procedure is given, in order, sent
 * or posted, against a table in which only the entries marked optional may
 * be missing. A repaint that comes again, or a WM_SIZE echoed back, is an
 * extra entry here, where a filtered comparison would not see it.
 */
#include "fixture.h"
#include "pm/testing/sequence.h"
#include "tests/support/iconpaint.h"

#include <functional>
#include <string>
#include <vector>

namespace pmcore {
namespace {

using pmtest::kOptional;
using pmtest::kPosted;
using pmtest::kSent;

/* A client like the main window's: two icon statics made at WM_CREATE
 * (icons that do not cover all their pixels),
 * and a WM_PAINT that erases both icons and invalidates them so that they
 * draw their icons again. */
constexpr ULONG kIconA = 100, kIconB = 110;

MRESULT EXPENTRY IconClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_CREATE) {
        for (ULONG id : {kIconA, kIconB}) {
            HWND hwndIcon =
                WinCreateWindow(hwnd, WC_STATIC, "", WS_VISIBLE | SS_ICON, LONG(id) - 60, 16, 32,
                                64, hwnd, HWND_TOP, id, nullptr, nullptr);
            WinSendMsg(hwndIcon, SM_SETHANDLE,
                       MPFROMLONG(LONG(WinLoadPointer(HWND_DESKTOP, 0, kIconRing))), MPVOID);
        }
        return 0;
    }
    if (msg != WM_PAINT) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    RECTL rclPaint;
    HPS hps = WinBeginPaint(hwnd, NULLHANDLE, &rclPaint);
    WinFillRect(hps, &rclPaint, CLR_BACKGROUND);
    for (ULONG id : {kIconA, kIconB}) testpaint::EraseAndInvalidateIcon(WinWindowFromID(hwnd, id));
    WinEndPaint(hps);
    return 0;
}

class SequenceTest : public PmTest {
protected:
    void SetUp() override {
        PmTest::SetUp();
        static bool fRegistered =
            WinRegisterClass(hab, "ICONCLIENT", IconClientProc, CS_SIZEREDRAW, 0);
        ASSERT_TRUE(fRegistered);
        pmtest::RecordMessages(TRUE);
    }
    void TearDown() override {
        pmtest::RecordMessages(FALSE);
        PmTest::TearDown();
    }
    /* Runs the queue until idle and then a while longer, so that a window
     * that keeps asking to be painted shows in the sequence. */
    static void Settle() {
        pmtest::WaitIdle();
        pmtest::RunFor(300);
    }
    /* Names a frame "frame", its client "client" and the client's children
     * by their ids. */
    static void NameFrame(HWND hwndFrame, const char* prefix = "") {
        HWND hwndClient = WinWindowFromID(hwndFrame, FID_CLIENT);
        pmtest::NameWindow(hwndFrame, std::string(prefix) + "frame");
        pmtest::NameWindow(hwndClient, std::string(prefix) + "client");
    }
};

/* The main window's way: made hidden at no size, sized, moved and sized,
 * then shown. Each WM_SIZE comes once, client first; the client is painted
 * once — its icons, erased and invalidated from inside that paint, are drawn
 * in the same pass and do not ask for the client again. */
TEST_F(SequenceTest, CreatingAStandardFrameWindowAsTheMainWindowIsMade) {
    ULONG fl = FCF_TITLEBAR | FCF_SYSMENU | FCF_MINBUTTON | FCF_TASKLIST;
    HWND hwndClient = NULLHANDLE;
    HWND hwndFrame = WinCreateStdWindow(HWND_DESKTOP, 0, &fl, "ICONCLIENT", "Sequence", 0,
                                        NULLHANDLE, 1, &hwndClient);
    ASSERT_NE(hwndFrame, NULLHANDLE);
    made.push_back(hwndFrame);
    WinSetWindowPos(hwndFrame, NULLHANDLE, 0, 0, 300, 200, SWP_SIZE);
    WinSetWindowPos(hwndFrame, NULLHANDLE, 16, 100, 310, 230, SWP_MOVE | SWP_SIZE);
    WinShowWindow(hwndFrame, TRUE);
    Settle();
    NameFrame(hwndFrame);
    pmtest::NameWindow(WinWindowFromID(hwndClient, kIconA), "iconA");
    pmtest::NameWindow(WinWindowFromID(hwndClient, kIconB), "iconB");
    // clang-format off
    EXPECT_EQ(pmtest::TakeMismatch({
        {"frame", WM_CREATE, kSent},
        {"client", WM_CREATE, kSent},
        {"iconA", WM_CREATE, kSent},
        {"iconA", WM_SIZE, kSent},
        {"iconA", SM_SETHANDLE, kSent},
        {"iconB", WM_CREATE, kSent},
        {"iconB", WM_SIZE, kSent},
        {"iconB", SM_SETHANDLE, kSent},
        {"client", WM_SIZE, kSent},       /* SWP_SIZE */
        {"frame", WM_SIZE, kSent},
        {"client", WM_SIZE, kSent},       /* SWP_MOVE | SWP_SIZE */
        {"frame", WM_SIZE, kSent},
        {"frame", WM_SHOW, kSent},
        {"frame", WM_ACTIVATE, kSent},    /* the platform activates the new window */
        {"client", WM_ACTIVATE, kSent},
        {"client", WM_PAINT, kSent},
    }), "");
    // clang-format on
}

/* A modeless dialog, then a modal one owned by it that dismisses itself
 * from a message it posted at WM_INITDLG. The template's windows are named
 * by the dialog and their ids ("form/a" is field 10; the label and the OK
 * button both have id 1). */
TEST_F(SequenceTest, LoadingADialogAndRunningAModalOne) {
    HWND hwndDlg =
        WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, RecDlgProc, NULLHANDLE, kDlgForm, nullptr);
    ASSERT_NE(hwndDlg, NULLHANDLE);
    made.push_back(hwndDlg);
    Settle();
    pmtest::NameWindow(hwndDlg, "form");
    // clang-format off
    EXPECT_EQ(pmtest::TakeMismatch({
        {"form", WM_SIZE, kSent},
        {"form/1", WM_CREATE, kSent},     /* the label */
        {"form/1", WM_SIZE, kSent},
        {"form/a", WM_CREATE, kSent},
        {"form/a", WM_SIZE, kSent},
        {"form/b", WM_CREATE, kSent},
        {"form/b", WM_SIZE, kSent},
        {"form/1", WM_CREATE, kSent},     /* OK */
        {"form/1", WM_SIZE, kSent},
        {"form/2", WM_CREATE, kSent},     /* Cancel */
        {"form/2", WM_SIZE, kSent},
        {"form", WM_INITDLG, kSent},
        {"form", WM_SHOW, kSent},
        {"form", WM_CONTROL, kSent},      /* field 10 has the focus */
        {"form", WM_ACTIVATE, kSent},     /* then the platform activates the dialog */
    }), "");
    // clang-format on

    g_handler = [](HWND hwnd, ULONG msg, MPARAM, MPARAM, MRESULT*) {
        if (msg == WM_INITDLG) {
            pmtest::NameWindow(hwnd, "modal");
            WinPostMsg(hwnd, WM_USER + 1, MPVOID, MPVOID);
        }
        if (msg == WM_USER + 1) WinDismissDlg(hwnd, 7);
        return false;
    };
    EXPECT_EQ(WinDlgBox(HWND_DESKTOP, hwndDlg, RecDlgProc, NULLHANDLE, kDlgPlain, nullptr), 7u);
    Settle();
    // clang-format off
    EXPECT_EQ(pmtest::TakeMismatch({
        {"modal", WM_SIZE, kSent},
        {"modal/1", WM_CREATE, kSent},
        {"modal/1", WM_SIZE, kSent},
        {"modal", WM_INITDLG, kSent},
        {"modal", WM_SHOW, kSent},
        {"form", WM_CONTROL, kSent},      /* field 10 loses the focus */
        {"form", WM_ENABLE, kSent},       /* the owner is disabled */
        {"form", WM_ACTIVATE, kSent},
        {"modal", WM_ACTIVATE, kSent},
        {"modal", WM_USER + 1, kPosted},
        {"modal", WM_ACTIVATE, kSent},
        {"modal", WM_SHOW, kSent},        /* dismissed: hidden */
        {"form", WM_ENABLE, kSent},
        {"modal", WM_DESTROY, kSent},
        {"modal/1", WM_DESTROY, kSent},
        {"form", WM_CONTROL, kSent},      /* field 10 has the focus again */
        {"form", WM_ACTIVATE, kSent},
    }), "");
    // clang-format on
}

/* Children that do not overlap are each painted once, over a client that
 * is not painted again; destruction tells the window first, then its
 * descendants, depth first. */
TEST_F(SequenceTest, DestroyingAWindowWithChildren) {
    HWND hwndClient;
    HWND hwndFrame = NewFrame(&hwndClient);
    HWND a = NewChild(hwndClient, 1, 10, 10, 80, 60), b = NewChild(hwndClient, 2, 120, 10, 50, 30);
    HWND aa = NewChild(a, 3, 5, 5, 20, 20);
    Settle();
    NameFrame(hwndFrame);
    pmtest::NameWindow(a, "a");
    pmtest::NameWindow(b, "b");
    pmtest::NameWindow(aa, "a.a");
    // clang-format off
    EXPECT_EQ(pmtest::TakeMismatch({
        {"frame", WM_CREATE, kSent},
        {"client", WM_CREATE, kSent},
        {"client", WM_SIZE, kSent},
        {"frame", WM_SIZE, kSent},
        {"frame", WM_SHOW, kSent},
        {"frame", WM_ACTIVATE, kSent},
        {"client", WM_ACTIVATE, kSent},
        {"client", WM_PAINT, kSent},
        {"a", WM_CREATE, kSent},
        {"a", WM_SIZE, kSent},
        {"b", WM_CREATE, kSent},
        {"b", WM_SIZE, kSent},
        {"a.a", WM_CREATE, kSent},
        {"a.a", WM_SIZE, kSent},
        {"a", WM_PAINT, kSent},
        {"b", WM_PAINT, kSent},
        {"a.a", WM_PAINT, kSent},
    }), "");
    // clang-format on
    WinDestroyWindow(hwndFrame);
    Settle();
    // clang-format off
    EXPECT_EQ(pmtest::TakeMismatch({
        {"frame", WM_DESTROY, kSent},
        {"client", WM_DESTROY, kSent},
        {"a", WM_DESTROY, kSent},
        {"a.a", WM_DESTROY, kSent},
        {"b", WM_DESTROY, kSent},
    }), "");
    // clang-format on
}

/* A top-level frame minimised and restored by each road there is: the
 * frame hears WM_MINMAXFRAME once each way and nothing is painted again. */
TEST_F(SequenceTest, MinimisingAndRestoringAFrame) {
    struct Road {
        const char* what;
        std::function<void(HWND)> minimise, restore;
        std::vector<pmtest::Expected> minimised, restored;
    };
    auto setPos = [](ULONG fl) {
        return [fl](HWND h) { WinSetWindowPos(h, NULLHANDLE, 0, 0, 0, 0, fl); };
    };
    auto sysCommand = [](USHORT sc) {
        return [sc](HWND h) { WinSendMsg(h, WM_SYSCOMMAND, MPFROMSHORT(sc), 0); };
    };
    // clang-format off
    const Road roads[] = {
        {"WinSetWindowPos", setPos(SWP_MINIMIZE), setPos(SWP_RESTORE),
         {{"frame", WM_MINMAXFRAME, kSent}},
         {{"frame", WM_MINMAXFRAME, kSent}}},
        {"system commands", sysCommand(SC_MINIMIZE), sysCommand(SC_RESTORE),
         {{"frame", WM_SYSCOMMAND, kSent}, {"frame", WM_MINMAXFRAME, kSent}},
         {{"frame", WM_SYSCOMMAND, kSent}, {"frame", WM_MINMAXFRAME, kSent}}},
        /* The platform may paint the window once more as it takes its
         * minimised state, before telling the layer. */
        {"window manager", pmtest::MinimizeNative, setPos(SWP_RESTORE),
         {{"client", WM_PAINT, kSent | kOptional}, {"frame", WM_MINMAXFRAME, kSent}},
         {{"frame", WM_MINMAXFRAME, kSent}}},
    };
    // clang-format on
    HWND hwndClient;
    HWND hwndFrame = NewFrame(&hwndClient);
    for (const Road& road : roads) {
        SCOPED_TRACE(road.what);
        Settle();
        pmtest::TakeMessages();
        NameFrame(hwndFrame);
        road.minimise(hwndFrame);
        Settle();
        EXPECT_TRUE(WinQueryWindowULong(hwndFrame, QWL_STYLE) & WS_MINIMIZED);
        EXPECT_EQ(pmtest::TakeMismatch(road.minimised), "");
        road.restore(hwndFrame);
        Settle();
        EXPECT_FALSE(WinQueryWindowULong(hwndFrame, QWL_STYLE) & WS_MINIMIZED);
        EXPECT_EQ(pmtest::TakeMismatch(road.restored), "");
    }
}

/* The comparison itself: whole, in order, with the kind of arrival, the
 * parameters an entry names, and optional entries that may be missing but
 * not be anything else. */
TEST_F(SequenceTest, TheComparisonIsOfTheWholeSequence) {
    HWND hwndClient;
    NewFrame(&hwndClient);
    Settle();
    pmtest::RecordMessages(TRUE);
    pmtest::NameWindow(hwndClient, "client");
    struct Case {
        const char* what;
        std::vector<pmtest::Expected> expected;
        bool fMatches;
    };
    // clang-format off
    const Case cases[] = {
        {"exact", {{"client", WM_USER + 1, kPosted}, {"client", WM_USER + 2, kSent}}, true},
        {"either kind", {{"client", WM_USER + 1, kSent | kPosted}, {"client", WM_USER + 2, kSent | kPosted}}, true},
        {"optional missing", {{"client", WM_USER + 1, kPosted}, {"client", WM_PAINT, kSent | kOptional},
                              {"client", WM_USER + 2, kSent}}, true},
        {"optional present, then the same required",
         {{"client", WM_USER + 1, kPosted | kOptional}, {"client", WM_USER + 1, kPosted},
          {"client", WM_USER + 2, kSent}}, true},
        {"an extra message", {{"client", WM_USER + 1, kPosted}}, false},
        {"a missing message", {{"client", WM_USER + 1, kPosted}, {"client", WM_USER + 2, kSent},
                               {"client", WM_USER + 3, kSent}}, false},
        {"out of order", {{"client", WM_USER + 2, kSent}, {"client", WM_USER + 1, kPosted}}, false},
        {"posted for sent", {{"client", WM_USER + 1, kPosted}, {"client", WM_USER + 2, kPosted}}, false},
        {"another window", {{"frame", WM_USER + 1, kPosted}, {"client", WM_USER + 2, kSent}}, false},
        {"the parameters named", {{"client", WM_USER + 1, kPosted, MPFROMLONG(5), MPFROM2SHORT(6, 7)},
                                  {"client", WM_USER + 2, kSent, MPFROMLONG(8)}}, true},
        {"another first parameter", {{"client", WM_USER + 1, kPosted, MPFROMLONG(6)},
                                     {"client", WM_USER + 2, kSent}}, false},
        {"another second parameter", {{"client", WM_USER + 1, kPosted},
                                      {"client", WM_USER + 2, kSent, std::nullopt, MPFROMLONG(8)}}, false},
        {"words swapped", {{"client", WM_USER + 1, kPosted, std::nullopt, MPFROM2SHORT(7, 6)},
                           {"client", WM_USER + 2, kSent}}, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WinPostMsg(hwndClient, WM_USER + 1, MPFROMLONG(5), MPFROM2SHORT(6, 7));
        pmtest::WaitIdle();
        WinSendMsg(hwndClient, WM_USER + 2, MPFROMLONG(8), MPVOID);
        std::string mismatch = pmtest::TakeMismatch(c.expected);
        EXPECT_EQ(mismatch.empty(), c.fMatches) << mismatch;
    }
}

}  // namespace
}  // namespace pmcore
