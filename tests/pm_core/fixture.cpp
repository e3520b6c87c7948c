/*
 * fixture.cpp — the layer started once, the recording classes and the
 * test resources.
 */
#include "fixture.h"
#include "tests/support/xpm.h"

#include <algorithm>

namespace pmcore {

// Shared by RecProc and RecDlgProc. SetUp empties it, and a test that counts messages clears it
// again just before the step it measures.
std::vector<Msg> g_log;
std::function<bool(HWND, ULONG, MPARAM, MPARAM, MRESULT*)> g_handler;

namespace {

constexpr ULONG kEntry = WS_VISIBLE | WS_TABSTOP | ES_LEFT | ES_MARGIN;
constexpr ULONG kPush = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
constexpr ULONG kRadio = WS_VISIBLE | WS_TABSTOP | BS_AUTORADIOBUTTON;
constexpr ULONG kDlgStyle =
    WS_VISIBLE | WS_CLIPSIBLINGS | WS_SAVEBITS | FS_DLGBORDER | FS_NOBYTEALIGN;

// The order of the rows is the tab order the dialog tests expect: 10, 11, OK, Cancel. Changing
// rows, ids or the font of item 11 changes those results.
const PMDLGITEM kFormItems[] = {
    {WC_STATIC, 1, "Name", WS_VISIBLE | WS_GROUP | SS_TEXT, 8, 60, 40, 8, nullptr},
    {WC_ENTRYFIELD, 10, "", kEntry, 50, 60, 80, 9, nullptr},
    {WC_ENTRYFIELD, 11, "", kEntry, 50, 45, 80, 9, "10.System Monospaced"},
    {WC_BUTTON, DID_OK, "OK", kPush | BS_DEFAULT, 10, 10, 40, 14, nullptr},
    {WC_BUTTON, DID_CANCEL, "Cancel", kPush, 60, 10, 40, 14, nullptr},
};
// The last value is the number of items and must follow the array. This form has no FCF_MINBUTTON,
// which the frame tests rely on.
const PMDLGTEMPLATE kForm = {
    kDlgForm, "Form", kDlgStyle, FCF_TITLEBAR | FCF_SYSMENU, 20, 20, 160, 90, kFormItems, 5};

// WS_GROUP on the group box opens the radio group and WS_GROUP on the OK button closes it; without
// the second one the arrow keys would not be bounded after 23.
const PMDLGITEM kRadioItems[] = {
    {WC_STATIC, 0, "Branch", WS_VISIBLE | WS_GROUP | SS_GROUPBOX, 5, 40, 100, 60, nullptr},
    {WC_BUTTON, 21, "One", kRadio, 10, 80, 60, 10, nullptr},
    {WC_BUTTON, 22, "Two", kRadio, 10, 65, 60, 10, nullptr},
    {WC_BUTTON, 23, "Three", kRadio, 10, 50, 60, 10, nullptr},
    {WC_BUTTON, DID_OK, "OK", kPush | BS_DEFAULT | WS_GROUP, 10, 10, 40, 14, nullptr},
};
const PMDLGTEMPLATE kRadios = {
    kDlgRadios, "Radios", kDlgStyle, FCF_TITLEBAR | FCF_SYSMENU, 30, 30, 120, 110, kRadioItems, 5};

const PMDLGITEM kOffItems[] = {
    {WC_BUTTON, DID_OK, "OK", kPush | BS_DEFAULT, 10, 10, 40, 14, nullptr},
};
// The negative origin puts the dialog partly off the screen, for the placement test.
const PMDLGTEMPLATE kOff = {
    kDlgOffscreen, "Off", kDlgStyle, FCF_TITLEBAR | FCF_SYSMENU, -25, -26, 100, 60, kOffItems, 1};
// FCF_MINBUTTON makes this the dialog that the minimise tests use.
const PMDLGTEMPLATE kPlain = {
    kDlgPlain, "Plain",   kDlgStyle, FCF_TITLEBAR | FCF_SYSMENU | FCF_MINBUTTON, 40, 40, 100,
    60,        kOffItems, 1};

const PMMENUITEMT kActions[] = {
    {715, MIS_TEXT, 0, "~Read", nullptr, 0},
    {720, MIS_TEXT, MIA_DISABLED, "~Update", nullptr, 0},
    {730, MIS_TEXT, 0, "E~xit", nullptr, 0},
};
const PMMENUITEMT kBar[] = {
    {705, MIS_TEXT | MIS_SUBMENU, 0, "~Actions", kActions, 3},
    {735, MIS_TEXT, 0, "~Server ", nullptr, 0},
};
const PMMENUTEMPLATE kMenu = {kMenuBar, kBar, 2};
const PMMENUTEMPLATE* const kMenus[] = {&kMenu};

const PMDLGTEMPLATE* const kDialogs[] = {&kForm, &kRadios, &kOff, &kPlain};
// 730 is also the id of the "E~xit" menu item. The flags name no shift key, so Shift+F3 does not
// match.
const ACCEL kF3[] = {{AF_VIRTUALKEY, VK_F3, 730}};
const PMACCELTEMPLATE kAccel = {kAccelF3, kF3, 1};
const PMACCELTEMPLATE* const kAccels[] = {&kAccel};
const PMSTRINGT kStrings[] = {{16, "VELM OS/2 Version 2 PM Client"}, {17, ""}};
// kIcons takes pointers into these two objects, so they must be defined before it and live as long
// as the resources are in use.
const testxpm::Xpm kRing32(32, "#00FF00"), kRing64(64, "#00FF00");
const PMICONT kIcons[] = {{kIconRing, kRing32.ptrs.data(), kRing64.ptrs.data()}};
// Each pointer is followed by the length of its table; adding a row means raising the number.
const PMRESOURCES kResources = {kDialogs, 4, kMenus, 1, kAccels, 1, kStrings, 2, kIcons, 1};

bool g_started = false;

// The three message kinds left out here still reach g_handler; they are just missing from g_log.
void Log(HWND hwnd, ULONG msg) {
    if (msg == WM_PAINT || msg == WM_QUERYWINDOWPARAMS || msg == WM_SETWINDOWPARAMS) return;
    g_log.push_back({hwnd, msg});
}

}  // namespace

// Logging comes first, so messages the handler answers are recorded too. A handler that returns
// true without setting its result answers 0.
MRESULT EXPENTRY RecProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Log(hwnd, msg);
    MRESULT mr = 0;
    if (g_handler && g_handler(hwnd, msg, mp1, mp2, &mr)) return mr;
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

MRESULT EXPENTRY RecDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Log(hwnd, msg);
    MRESULT mr = 0;
    if (g_handler && g_handler(hwnd, msg, mp1, mp2, &mr)) return mr;
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// Duplicates are kept, so size() counts how often a message came. The order of the list passed in
// does not matter.
std::vector<ULONG> Logged(HWND hwnd, const std::vector<ULONG>& which) {
    std::vector<ULONG> out;
    for (const Msg& m : g_log)
        if (m.hwnd == hwnd && std::find(which.begin(), which.end(), m.msg) != which.end())
            out.push_back(m.msg);
    return out;
}

void PmTest::SetUp() {
    hab = pmtest::Start();
    ASSERT_NE(hab, NULLHANDLE);
    if (!g_started) {
        // Resources and class are set up once per process, though SetUp runs for each test.
        g_started = true;
        PmSetProgramResources(&kResources);
        // The 8 is the size of the class's own window words, which the handles tests probe at
        // offsets 4 and 12.
        ASSERT_TRUE(WinRegisterClass(hab, "REC", RecProc, CS_SIZEREDRAW, 8));
    }
    g_log.clear();
    g_handler = nullptr;
    pmtest::ResetQuit();
    pmtest::RecordBoxes(FALSE);
    pmtest::OnBox(nullptr);
    pmtest::ScriptBoxAnswers({});
    pmtest::TakeBoxes();
}

void PmTest::TearDown() {
    // Must come first: the handler may refer to locals of the finished test, and the destruction
    // below sends messages.
    g_handler = nullptr;
    for (HWND hwnd : made) WinDestroyWindow(hwnd);
    // Catches dialogs that tests loaded and left open, which are not in made.
    for (HWND hwnd : pmtest::TopLevelWindows()) WinDestroyWindow(hwnd);
    pmtest::WaitIdle(2000);
    pmtest::ResetQuit();
}

// The frame is created hidden with style 0, then placed and shown in one call. It goes into made
// for TearDown; on failure nothing is recorded.
HWND PmTest::NewFrame(HWND* phwndClient, LONG x, LONG y, LONG cx, LONG cy, ULONG fl) {
    HWND hwndFrame = WinCreateStdWindow(HWND_DESKTOP, 0, &fl, "REC", "Test frame", 0, NULLHANDLE, 1,
                                        phwndClient);
    if (!hwndFrame) return NULLHANDLE;
    WinSetWindowPos(hwndFrame, HWND_TOP, x, y, cx, cy, SWP_MOVE | SWP_SIZE | SWP_SHOW);
    made.push_back(hwndFrame);
    pmtest::WaitIdle();
    return hwndFrame;
}

// The parent is also the owner. The child is not put into made, because it is destroyed with its
// parent.
HWND PmTest::NewChild(HWND hwndParent, ULONG id, LONG x, LONG y, LONG cx, LONG cy) {
    return WinCreateWindow(hwndParent, "REC", "", WS_VISIBLE, x, y, cx, cy, hwndParent, HWND_TOP,
                           id, nullptr, nullptr);
}

}  // namespace pmcore
