/*
 * sequence_test.cpp — what each control and its owner hear, whole: every
 * message any window procedure is given while a control is made, used with
 * the mouse or the keyboard and destroyed, against a table in which only
 * the entries marked optional may be missing. A notification names its
 * parameters (the control's id and the code, the control's handle), so a
 * missing one, a second one or a wrong one fails.
 */
#include "fixture.h"
#include "pm/testing/sequence.h"

#include <functional>
#include <ostream>
#include <vector>

namespace {

using pmtest::Expected;
using pmtest::kPosted;
using pmtest::kSent;
using Table = std::vector<Expected>;

constexpr USHORT kId = 7;
constexpr LONG kCx = 120, kCy = 60;
/* Where the tests click: near the left edge, where a check box has its
 * box, halfway up; and on a list's first row. */
constexpr SHORT kX = 6, kY = kCy / 2, kYFirstRow = kCy - 6;

/* The owner hears WM_CONTROL (id, code) with the control's handle. */
Expected Told(USHORT usCode, HWND hwnd) {
    return {"dlg", WM_CONTROL, kSent, MPFROM2SHORT(kId, usCode), MPFROMHWND(hwnd)};
}

Expected Mouse(ULONG msg, SHORT y = kY) { return {"ctl", msg, kPosted, MPFROM2SHORT(kX, y)}; }

/* A key as the control gets it from the queue: a character, or a virtual
 * key; mp1 holds the scan code, which the platform chooses. */
Expected Char(char ch) { return {"ctl", WM_CHAR, kPosted, std::nullopt, MPFROM2SHORT(ch, 0)}; }
Expected Virtual(const char* window, USHORT vk, unsigned fl = kPosted) {
    return {window, WM_CHAR, fl, std::nullopt, MPFROM2SHORT(0, vk)};
}

struct ControlCase {
    const char* pszName;
    const char* pszClass;
    ULONG style;
    const char* pszText;
    std::function<void(HWND)> use;
    std::function<Table(HWND)> heard;
};

/* Each step of a user's is taken in whole before the next one. */
void Click(HWND hwnd) {
    pmtest::Click(hwnd, 1, kX, kY);
    pmtest::WaitIdle();
}
void ClickFirstRow(HWND hwnd, bool fDouble = false) {
    (fDouble ? pmtest::DoubleClick : pmtest::Click)(hwnd, 1, kX, kYFirstRow);
    pmtest::WaitIdle();
}
void Key(HWND hwnd, USHORT vk) {
    pmtest::Key(hwnd, vk);
    pmtest::WaitIdle();
}
void Type(HWND hwnd, const char* psz) {
    pmtest::Type(hwnd, psz);
    pmtest::WaitIdle();
}

const ControlCase kControls[] = {
    {"PushButton", WC_BUTTON, BS_PUSHBUTTON, "Push", Click,
     [](HWND) -> Table {
         return {Mouse(WM_BUTTON1DOWN), Mouse(WM_BUTTON1UP),
                 {"dlg", WM_COMMAND, kPosted, MPFROMSHORT(kId),
                  MPFROM2SHORT(CMDSRC_PUSHBUTTON, TRUE)}};
     }},
    {"CheckBox", WC_BUTTON, BS_AUTOCHECKBOX, "Check", Click,
     [](HWND h) -> Table {
         return {Mouse(WM_BUTTON1DOWN), Mouse(WM_BUTTON1UP), Told(BN_CLICKED, h)};
     }},
    {"RadioButton", WC_BUTTON, BS_AUTORADIOBUTTON, "Radio", Click,
     [](HWND h) -> Table {
         return {Mouse(WM_BUTTON1DOWN), Mouse(WM_BUTTON1UP), Told(BN_CLICKED, h)};
     }},
    /* A label hears the click and tells no one. */
    {"StaticText", WC_STATIC, SS_TEXT, "Label", Click,
     [](HWND) -> Table { return {Mouse(WM_BUTTON1DOWN), Mouse(WM_BUTTON1UP)}; }},
    /* The click gives the field the focus; a typed character changes it.
     * Down is no key of a field's and climbs to the owner. */
    {"EntryField", WC_ENTRYFIELD, ES_MARGIN, "abc",
     [](HWND h) {
         Click(h);
         Type(h, "x");
         Key(h, VK_DOWN);
     },
     [](HWND h) -> Table {
         return {Mouse(WM_BUTTON1DOWN), Told(EN_SETFOCUS, h), Mouse(WM_BUTTON1UP),
                 Char('x'), Told(EN_CHANGE, h), Char('x'),
                 Virtual("ctl", VK_DOWN), Virtual("dlg", VK_DOWN, kSent),
                 Virtual("ctl", VK_DOWN)};
     }},
    /* A click and Down each select, Enter tells the owner and goes on to
     * the dialog, and so does a double-click on the row selected. */
    {"ListBox", WC_LISTBOX, 0, "",
     [](HWND h) {
         for (const char* psz : {"a", "b", "c"})
             WinSendMsg(h, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(psz));
         ClickFirstRow(h);
         Key(h, VK_DOWN);
         Key(h, VK_ENTER);
         ClickFirstRow(h, true);
     },
     [](HWND h) -> Table {
         return {{"ctl", LM_INSERTITEM, kSent, MPFROMSHORT(LIT_END)},
                 {"ctl", LM_INSERTITEM, kSent, MPFROMSHORT(LIT_END)},
                 {"ctl", LM_INSERTITEM, kSent, MPFROMSHORT(LIT_END)},
                 Mouse(WM_BUTTON1DOWN, kYFirstRow), Told(LN_SELECT, h),
                 Mouse(WM_BUTTON1UP, kYFirstRow),
                 Virtual("ctl", VK_DOWN), Told(LN_SELECT, h), Virtual("ctl", VK_DOWN),
                 Virtual("ctl", VK_ENTER), Told(LN_ENTER, h), Virtual("dlg", VK_ENTER, kSent),
                 Virtual("ctl", VK_ENTER), Virtual("dlg", VK_ENTER, kSent),
                 Mouse(WM_BUTTON1DOWN, kYFirstRow), Told(LN_SELECT, h),
                 Mouse(WM_BUTTON1UP, kYFirstRow),
                 Mouse(WM_BUTTON1DBLCLK, kYFirstRow), Told(LN_ENTER, h),
                 Mouse(WM_BUTTON1UP, kYFirstRow)};
     }},
};

void PrintTo(const ControlCase& c, std::ostream* os) { *os << c.pszName; }

/* An empty dialog, "dlg", that owns the control a test makes, and every
 * message recorded from then on. */
class Recording : public fx::ControlsTest {
protected:
    void SetUp() override {
        ControlsTest::SetUp();
        Open(fx::kDlgEmpty);
        pmtest::RecordMessages(TRUE);
        pmtest::NameWindow(hwndDlg_, "dlg");
    }
    void TearDown() override {
        pmtest::RecordMessages(FALSE);
        ControlsTest::TearDown();
    }
};

/* Each control made alone in the dialog. */
class ControlSequence : public Recording, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(ControlSequence, IsHeardWholeFromCreationThroughUseToDestruction) {
    const ControlCase& c = GetParam();
    HWND hwnd = WinCreateWindow(hwndDlg_, c.pszClass, c.pszText, WS_VISIBLE | c.style, 10, 10,
                                kCx, kCy, hwndDlg_, HWND_TOP, kId, nullptr, nullptr);
    ASSERT_NE(hwnd, NULLHANDLE);
    pmtest::NameWindow(hwnd, "ctl");
    Idle();
    // clang-format off
    EXPECT_EQ(pmtest::TakeMismatch({
        {"ctl", WM_CREATE, kSent},
        {"ctl", WM_SIZE, kSent, MPVOID, MPFROM2SHORT(kCx, kCy)},
    }), "");
    // clang-format on
    c.use(hwnd);
    Idle();
    EXPECT_EQ(pmtest::TakeMismatch(c.heard(hwnd)), "");
    WinDestroyWindow(hwnd);
    Idle();
    EXPECT_EQ(pmtest::TakeMismatch({{"ctl", WM_DESTROY, kSent}}), "");
}

INSTANTIATE_TEST_SUITE_P(Controls, ControlSequence, ::testing::ValuesIn(kControls), fx::ByName());

/* A menu bar loaded into a dialog: the bar and its submenus are made and
 * filled, the frame lays the bar out; Alt+H goes to the bar through the
 * frame and chooses Help, whose command is posted to the frame from the
 * keyboard; destroying the bar takes its submenus with it. */
using MenuSequence = Recording;

TEST_F(MenuSequence, AMenuBarIsHeardWholeFromLoadingThroughAMnemonicToDestruction) {
    HWND hwndMenu = WinLoadMenu(hwndDlg_, NULLHANDLE, fx::kMenu);
    ASSERT_NE(hwndMenu, NULLHANDLE);
    WinSendMsg(hwndDlg_, WM_UPDATEFRAME, MPFROMLONG(FCF_MENU), MPVOID);
    Idle();
    pmtest::NameWindow(hwndMenu, "bar");
    HWND hwndFile = WinWindowFromID(hwndMenu, fx::kMiFile);
    pmtest::NameWindow(hwndFile, "file");
    pmtest::NameWindow(WinWindowFromID(hwndFile, fx::kMiRecent), "recent");
    // clang-format off
    EXPECT_EQ(pmtest::TakeMismatch({
        {"bar", WM_CREATE, kSent},
        {"file", WM_CREATE, kSent},
        {"file", MM_INSERTITEM, kSent},    /* Open */
        {"file", MM_INSERTITEM, kSent},    /* Save */
        {"file", MM_INSERTITEM, kSent},    /* the separator */
        {"recent", WM_CREATE, kSent},
        {"recent", MM_INSERTITEM, kSent},  /* One */
        {"file", MM_INSERTITEM, kSent},    /* Recent */
        {"file", MM_INSERTITEM, kSent},    /* Quit */
        {"bar", MM_INSERTITEM, kSent},     /* File */
        {"bar", MM_INSERTITEM, kSent},     /* Help */
        {"dlg", WM_UPDATEFRAME, kSent, MPFROMLONG(FCF_MENU)},
        {"bar", WM_SIZE, kSent},
    }), "");
    // clang-format on
    pmtest::AltKey(hwndDlg_, 'h');
    Idle();
    const MPARAM mpH = MPFROM2SHORT('h', 0);
    // clang-format off
    EXPECT_EQ(pmtest::TakeMismatch({
        {"dlg", WM_CHAR, kPosted, std::nullopt, MPFROM2SHORT(0, VK_ALT)},
        {"bar", WM_CHAR, kSent, std::nullopt, MPFROM2SHORT(0, VK_ALT)},
        {"dlg", WM_CHAR, kPosted, std::nullopt, mpH},
        {"bar", WM_CHAR, kSent, std::nullopt, mpH},      /* the bar uses it */
        {"dlg", WM_CHAR, kPosted, std::nullopt, mpH},    /* released */
        {"dlg", WM_CHAR, kPosted, std::nullopt, MPFROM2SHORT(0, VK_ALT)},
        {"dlg", WM_COMMAND, kPosted, MPFROMSHORT(fx::kMiHelp), MPFROM2SHORT(CMDSRC_MENU, FALSE)},
    }), "");
    // clang-format on
    WinDestroyWindow(hwndMenu);
    Idle();
    // clang-format off
    EXPECT_EQ(pmtest::TakeMismatch({
        {"bar", WM_DESTROY, kSent},
        {"file", WM_DESTROY, kSent},
        {"recent", WM_DESTROY, kSent},
    }), "");
    // clang-format on
}

}  // namespace
