/* fixture.cpp — the test resources and the recording dialog procedure. */
#include "fixture.h"
#include "tests/support/xpm.h"

namespace fx {

// Lives outside the unnamed namespace because the tests assign it through the extern declaration.
// Empty means default handling of the two owner-draw messages. TearDown empties it, since a hook
// usually captures the test object, which is gone before the next test.
std::function<MRESULT(HWND, ULONG, MPARAM, MPARAM)> OwnerHook;

namespace {

constexpr ULONG kVis = WS_VISIBLE;
constexpr ULONG kEf = WS_VISIBLE | WS_TABSTOP | ES_MARGIN | ES_AUTOSCROLL;
constexpr ULONG kRadio = WS_VISIBLE | WS_TABSTOP | BS_AUTORADIOBUTTON;
constexpr ULONG kPush = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
// WS_GROUP makes the box start a new group, so the controls listed after it belong together up to
// the next item with WS_GROUP.
constexpr ULONG kBox = WS_VISIBLE | WS_GROUP | SS_GROUPBOX;

// The four numbers are x, y, width and height. As y counts from the bottom, the field at 90 is the
// top one.
const PMDLGITEM aFields[] = {
    {WC_ENTRYFIELD, kEfLimited, "", kEf, 10, 90, 100, 10, nullptr},
    {WC_ENTRYFIELD, kEfReadOnly, "fixed", kEf | ES_READONLY, 10, 70, 100, 10, nullptr},
    {WC_ENTRYFIELD, kEfUnreadable, "", kEf | ES_UNREADABLE, 10, 50, 100, 10, nullptr},
    {WC_ENTRYFIELD, kEfPlain, "", kEf, 10, 30, 100, 10, nullptr},
};

// The order of the items sets the groups: box A with three radio buttons, box B with two, then the
// push buttons from Green on, then the check box alone. Moving an item across a WS_GROUP line
// changes which radio buttons exclude each other.
const PMDLGITEM aButtons[] = {
    {WC_STATIC, 0, "A", kBox, 5, 60, 90, 60, nullptr},
    {WC_BUTTON, kRbA1, "A one", kRadio, 10, 98, 70, 10, nullptr},
    {WC_BUTTON, kRbA2, "A two", kRadio, 10, 85, 70, 10, nullptr},
    {WC_BUTTON, kRbA3, "A three", kRadio, 10, 72, 70, 10, nullptr},
    {WC_STATIC, 0, "B", kBox, 100, 60, 90, 60, nullptr},
    {WC_BUTTON, kRbB1, "B one", kRadio, 105, 98, 70, 10, nullptr},
    {WC_BUTTON, kRbB2, "B two", kRadio, 105, 85, 70, 10, nullptr},
    {WC_BUTTON, kPbGreen, "Green", kPush | WS_GROUP, 10, 10, 50, 14, nullptr},
    {WC_BUTTON, kPbDefault, "OK", kPush | BS_DEFAULT, 70, 10, 50, 14, nullptr},
    {WC_BUTTON, kPbOther, "Other", kPush, 130, 10, 50, 14, nullptr},
    {WC_BUTTON, kCbAuto, "Check", WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_AUTOCHECKBOX, 10, 35, 60,
     10, nullptr},
};

// The first three texts differ only in alignment and row, so a difference in where their pixels
// lie across the row comes from the DT_ flag.
const PMDLGITEM aStatics[] = {
    {WC_STATIC, kStLeft, "WWW", kVis | SS_TEXT | DT_LEFT | DT_VCENTER, 10, 100, 180, 10, nullptr},
    {WC_STATIC, kStCenter, "WWW", kVis | SS_TEXT | DT_CENTER | DT_VCENTER, 10, 85, 180, 10,
     nullptr},
    {WC_STATIC, kStRight, "WWW", kVis | SS_TEXT | DT_RIGHT | DT_VCENTER, 10, 70, 180, 10, nullptr},
    {WC_STATIC, kStIcon, "", kVis | SS_TEXT, 10, 10, 30, 40, nullptr},
    {WC_STATIC, kGroupBox, "Box", kBox, 90, 5, 100, 50, nullptr},
    {WC_BUTTON, kPbInBox, "In", kPush, 100, 15, 50, 14, nullptr},
};

const PMDLGITEM aList[] = {
    {WC_LISTBOX, kLbPlain, "", WS_VISIBLE | WS_TABSTOP, 10, 10, 80, 100, nullptr},
    {WC_LISTBOX, kLbOwner, "", WS_VISIBLE | WS_TABSTOP | LS_OWNERDRAW, 100, 10, 90, 100,
     "10.System Monospaced"},
};

constexpr ULONG kDlgStyle = WS_VISIBLE | FS_DLGBORDER;
constexpr ULONG kDlgFlags = FCF_TITLEBAR | FCF_SYSMENU;

// The last number is the length of the item array and must be changed with it; nothing here
// computes it.
const PMDLGTEMPLATE dlgFields = {kDlgFields, "Fields", kDlgStyle, kDlgFlags, 20,
                                 20,         200,      120,       aFields,   4};
const PMDLGTEMPLATE dlgButtons = {kDlgButtons, "Buttons", kDlgStyle, kDlgFlags, 20,
                                  20,          200,       130,       aButtons,  11};
const PMDLGTEMPLATE dlgStatics = {kDlgStatics, "Statics", kDlgStyle, kDlgFlags, 20,
                                  20,          200,       120,       aStatics,  6};
const PMDLGTEMPLATE dlgList = {kDlgList, "Lists", kDlgStyle, kDlgFlags, 20, 20, 200, 120, aList, 2};
const PMDLGTEMPLATE dlgEmpty = {kDlgEmpty, "Empty", kDlgStyle, kDlgFlags, 20,
                                20,        200,     120,       nullptr,   0};
const PMDLGTEMPLATE* const apDlg[] = {&dlgFields, &dlgButtons, &dlgStatics, &dlgList, &dlgEmpty};

const PMMENUITEMT aRecent[] = {
    {kMiRecent1, MIS_TEXT, 0, "One", nullptr, 0},
};
const PMMENUITEMT aFile[] = {
    {kMiOpen, MIS_TEXT, 0, "~Open", nullptr, 0},
    {kMiSave, MIS_TEXT, MIA_DISABLED, "~Save", nullptr, 0},
    {0xFFFF, MIS_SEPARATOR, MIA_DISABLED, nullptr, nullptr, 0},
    {kMiRecent, MIS_TEXT | MIS_SUBMENU, 0, "~Recent", aRecent, 1},
    {kMiQuit, MIS_TEXT, 0, "~Quit", nullptr, 0},
};
const PMMENUITEMT aBar[] = {
    {kMiFile, MIS_TEXT | MIS_SUBMENU, 0, "~File", aFile, 5},
    {kMiHelp, MIS_TEXT, 0, "~Help ", nullptr, 0},
};
const PMMENUTEMPLATE menuTest = {kMenu, aBar, 2};
const PMMENUTEMPLATE* const apMenu[] = {&menuTest};

using testxpm::Xpm;

// aIcon keeps pointers into these objects, so they must be defined before it and live as long.
// Objects of one source file are initialised in the order of their definitions.
const Xpm xpmRed32(32, "#FF0000"), xpmRed64(64, "#FF0000");
const Xpm xpmBlue32(32, "#0000FF"), xpmBlue64(64, "#0000FF");
const PMICONT aIcon[] = {
    {kIconRed, xpmRed32.ptrs.data(), xpmRed64.ptrs.data()},
    {kIconBlue, xpmBlue32.ptrs.data(), xpmBlue64.ptrs.data()},
};

// Each table is followed by its length: 5 dialogs, 1 menu, two empty tables, 2 icons. A dialog
// added to apDlg needs the 5 raised too.
const PMRESOURCES resTest = {apDlg, 5, apMenu, 1, nullptr, 0, nullptr, 0, aIcon, 2};

// One log for every dialog that runs RecordingDlgProc; the hwnd in each entry tells which one
// received the message.
std::vector<Msg> log;

MRESULT EXPENTRY RecordingDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    // clang-format off
    switch (msg) {
    case WM_CONTROL:
    case WM_COMMAND:
        // A selection in the plain list box gives us1 = 401 (the control id) and us2 = LN_SELECT
        // (the notification code).
        log.push_back({hwnd, msg, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1), SHORT1FROMMP(mp2),
                       SHORT2FROMMP(mp2)});
        // WM_COMMAND stops here because the default dialog procedure dismisses the dialog on it,
        // and the test would lose its window after the first button press.
        return msg == WM_COMMAND ? MRFROMLONG(0) : WinDefDlgProc(hwnd, msg, mp1, mp2);
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
        if (OwnerHook) return OwnerHook(hwnd, msg, mp1, mp2);
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    default:
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
    // clang-format on
}

}  // namespace

void ControlsTest::SetUp() {
    // A failed ASSERT leaves SetUp at once, and googletest then skips the test body, so the
    // resources are set only on a started layer.
    ASSERT_NE(pmtest::Start(), NULLHANDLE);
    ASSERT_TRUE(PmSetProgramResources(&resTest));
    log.clear();
}

void ControlsTest::TearDown() {
    // Emptied before the window goes, so that a late draw message during destruction gets default
    // handling.
    OwnerHook = nullptr;
    if (hwndDlg_) WinDestroyWindow(hwndDlg_);
    pmtest::WaitIdle();
}

HWND ControlsTest::Open(ULONG idDlg) {
    // NULLHANDLE as the module means the program's own resources, which SetUp has set. hwndDlg_
    // holds one dialog, the one TearDown destroys, so a test opens one.
    hwndDlg_ = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, RecordingDlgProc, NULLHANDLE, idDlg, nullptr);
    EXPECT_NE(hwndDlg_, NULLHANDLE);
    pmtest::WaitIdle();
    // Cleared after the queue has run dry, so that what the controls send while the dialog loads
    // does not count as a test's result.
    log.clear();
    return hwndDlg_;
}

// Copies the matches in order of arrival and leaves the log as it is; a second call returns them
// again unless ClearTaken came between.
std::vector<Msg> ControlsTest::Taken(ULONG msg) {
    std::vector<Msg> out;
    for (const Msg& m : log)
        if (m.msg == msg) out.push_back(m);
    return out;
}

void ControlsTest::ClearTaken() { log.clear(); }

// x1 and y1 are exclusive: 0 to 10 with step 3 looks at 0, 3, 6 and 9, so 16 pixels for a square.
// step must be positive or the loops do not end.
int DarkPixels(HWND hwnd, int x0, int y0, int x1, int y1, int step) {
    int n = 0;
    for (int y = y0; y < y1; y += step)
        for (int x = x0; x < x1; x += step) n += IsDark(pmtest::Pixel(hwnd, x, y));
    return n;
}

}  // namespace fx
