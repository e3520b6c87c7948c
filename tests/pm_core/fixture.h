/*
 * fixture.h — the window layer started once per test process, and small
 * window classes the tests record messages with.
 */
#ifndef TESTS_PM_CORE_FIXTURE_H
#define TESTS_PM_CORE_FIXTURE_H

#include "pm/pm.h"
#include "pm/testing/pmtest.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace pmcore {

struct Msg {
    HWND hwnd;
    ULONG msg;
    bool operator==(const Msg& o) const { return hwnd == o.hwnd && msg == o.msg; }
};

/* Every message a "REC" window receives, in order (for the messages the
 * test cares about), and a hook a test sets to answer one message itself. */
extern std::vector<Msg> g_log;
extern std::function<bool(HWND, ULONG, MPARAM, MPARAM, MRESULT*)> g_handler;
/* The class "REC": logs, then the handler, then WinDefWindowProc. */
MRESULT EXPENTRY RecProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
/* A dialog procedure that logs the same way, then WinDefDlgProc. */
MRESULT EXPENTRY RecDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
/* Only the messages in the list, in order. */
std::vector<ULONG> Logged(HWND hwnd, const std::vector<ULONG>& which);

class PmTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    /* A visible top-level standard frame with a "REC" client. */
    HWND NewFrame(HWND* phwndClient, LONG x = 100, LONG y = 100, LONG cx = 300, LONG cy = 200,
                  ULONG fl = FCF_TITLEBAR | FCF_SYSMENU | FCF_MINBUTTON | FCF_SIZEBORDER);
    HWND NewChild(HWND hwndParent, ULONG id, LONG x = 10, LONG y = 10, LONG cx = 50, LONG cy = 30);
    HAB hab = NULLHANDLE;
    std::vector<HWND> made;
};

/* Dialog templates of the tests, handed to the layer at start. */
enum : ULONG { kDlgForm = 900, kDlgRadios = 901, kDlgOffscreen = 902, kDlgPlain = 903 };
enum : ULONG { kAccelF3 = 60, kMenuBar = 700 };
/* A green square inside a transparent border: an icon that leaves some of
 * its window's pixels to what lies beneath. */
enum : ULONG { kIconRing = 800 };

}  // namespace pmcore

#endif
