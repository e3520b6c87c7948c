/*
 * fixture.h — what the control tests share: a resource set of small dialog
 * templates, menus and icons, and a dialog procedure that records the
 * notifications its controls send.
 */
#ifndef TESTS_PM_CONTROLS_FIXTURE_H
#define TESTS_PM_CONTROLS_FIXTURE_H

#include "pm/pm.h"
#include "pm/testing/pmtest.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace fx {

/* Template ids of the test resources. */
enum : ULONG {
    kDlgFields = 10,  /* entry fields 101.. */
    kDlgButtons = 20, /* radio groups, push buttons */
    kDlgStatics = 30, /* static texts, group box, icon */
    kDlgList = 40,    /* list boxes */
    kDlgEmpty = 45,   /* no items: a test makes the control it watches */
    kMenu = 50,
    kIconRed = 1,  /* a red square (32 and 64 forms) */
    kIconBlue = 2, /* a blue square */
};

/* Control ids of the templates. */
enum : ULONG {
    kEfLimited = 101,
    kEfReadOnly = 102,
    kEfUnreadable = 103,
    kEfPlain = 104,
    kRbA1 = 201,
    kRbA2 = 202,
    kRbA3 = 203,
    kRbB1 = 211,
    kRbB2 = 212,
    kPbGreen = 221,
    kPbDefault = 222,
    kPbOther = 223,
    kCbAuto = 224,
    kStLeft = 301,
    kStCenter = 302,
    kStRight = 303,
    kStIcon = 304,
    kGroupBox = 305,
    kPbInBox = 306,
    kLbPlain = 401,
    kLbOwner = 402,
    kMiFile = 501,
    kMiOpen = 502,
    kMiSave = 503,
    kMiQuit = 504,
    kMiHelp = 505,
    kMiRecent = 506,
    kMiRecent1 = 507,
    kMiAbout = 508,
};

/* One message a recording dialog procedure received. */
struct Msg {
    HWND hwnd;
    ULONG msg;
    USHORT us1, us2; /* low and high words of mp1 */
    USHORT us3, us4; /* of mp2 */
};

/* Starts the layer once and hands it the test resources. */
class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /* Loads a test dialog as a modeless dialog with the recording procedure. */
    HWND Open(ULONG idDlg);
    HWND Control(ULONG id) const { return WinWindowFromID(hwndDlg_, id); }
    /* The recorded messages of kind msg (WM_CONTROL, WM_COMMAND ...). */
    std::vector<Msg> Taken(ULONG msg);
    /* Forgets what was recorded so far. */
    void ClearTaken();
    /* Runs the queue until nothing is left to do. */
    void Idle() { ASSERT_TRUE(pmtest::WaitIdle()); }

    HWND hwndDlg_ = NULLHANDLE;
};

/* Called for WM_DRAWITEM / WM_MEASUREITEM when set; the result is the
 * dialog procedure's answer. */
extern std::function<MRESULT(HWND, ULONG, MPARAM, MPARAM)> OwnerHook;

/* Names parameterised cases by their pszName. */
struct ByName {
    template <class P> std::string operator()(const ::testing::TestParamInfo<P>& tpi) const {
        return tpi.param.pszName;
    }
};

/* rgb of a pixel, split. */
inline int Red(ULONG rgb) { return int((rgb >> 16) & 0xFF); }
inline int Green(ULONG rgb) { return int((rgb >> 8) & 0xFF); }
inline int Blue(ULONG rgb) { return int(rgb & 0xFF); }
/* Dark enough to be text on a light background. */
inline bool IsDark(ULONG rgb) { return Red(rgb) + Green(rgb) + Blue(rgb) < 3 * 110; }

/* How many pixels of a window's area (window coordinates) are dark, looking
 * at every step-th pixel of every step-th row. */
int DarkPixels(HWND hwnd, int x0, int y0, int x1, int y1, int step = 1);

}  // namespace fx

#endif /* TESTS_PM_CONTROLS_FIXTURE_H */
