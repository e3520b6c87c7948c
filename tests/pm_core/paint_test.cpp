/*
 * paint_test.cpp — painting of client windows through WM_PAINT, and the
 * children they redraw while they paint.
 */
#include "fixture.h"
#include "tests/support/iconpaint.h"

namespace pmcore {
namespace {

using PaintTest = PmTest;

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
        HWND hwndIcon = WinCreateWindow(hwndClient, WC_STATIC, "", WS_VISIBLE | SS_ICON,
                                        LONG(id) - 60, 16, 32, 64, hwndClient, HWND_TOP, id,
                                        nullptr, nullptr);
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

}  // namespace
}  // namespace pmcore
