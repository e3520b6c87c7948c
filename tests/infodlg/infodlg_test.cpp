/*
 * infodlg_test.cpp — the user details and network status dialogs: every
 * button closes, Enter presses "Refresh", typed text does not survive, and
 * the password field does not show what is typed.
 */
#include "tests/shell/pelmicapp.h"

#include <string>

namespace {

using InfoDialogs = PelmicApp;

// Holds the addresses of the program's window handles, not their values, because the dialog handle
// changes each time the dialog opens or closes.
struct InfoDlg {
    const char* pszTitle;
    HWND* phwndIcon;
    HWND* phwndDlg;
};

const InfoDlg dlgUserDetails = {"User details", &hwndUserDetailsIcon, &hwndUserDetailsDlg};
const InfoDlg dlgNetworkStatus = {"Network status", &hwndNetworkStatusIcon, &hwndNetworkStatusDlg};

// The dialog handle is read only after the queue is idle, when the double click has been handled.
// It is NULLHANDLE if nothing opened, so callers assert on it first.
HWND Open(const InfoDlg& dlg) {
    pmtest::DoubleClick(*dlg.phwndIcon);
    pmtest::WaitIdle();
    return *dlg.phwndDlg;
}

// Takes the handle saved while the dialog was open, since the program's own variable is expected
// to be cleared by now. The variable, the window and the list of titled windows must all agree.
bool Closed(const InfoDlg& dlg, HWND hwndDlg) {
    return *dlg.phwndDlg == NULLHANDLE && !WinIsWindow(habMainThread, hwndDlg) &&
           pmtest::TopLevelWindows(dlg.pszTitle).empty();
}

// A control ID means something only within its dialog: 264 is Cancel in the user details and an
// entry field in the network status.
struct ButtonCase {
    const InfoDlg* pDlg;
    ULONG idButton;
    const char* pszText;
};

TEST_F(InfoDialogs, EveryButtonClosesItsDialog) {
    // clang-format off
    const ButtonCase cases[] = {
        {&dlgUserDetails, 263, "Enter"},
        {&dlgUserDetails, 264, "Cancel"},
        {&dlgNetworkStatus, 256, "Refresh"},
        {&dlgNetworkStatus, 257, "Cancel"},
    };
    // clang-format on
    for (const ButtonCase& c : cases) {
        SCOPED_TRACE(std::string(c.pDlg->pszTitle) + " / " + c.pszText);
        HWND hwndDlg = Open(*c.pDlg);
        ASSERT_NE(hwndDlg, NULLHANDLE);
        HWND hwndButton = WinWindowFromID(hwndDlg, c.idButton);
        EXPECT_EQ(pmtest::Text(hwndButton), c.pszText);
        pmtest::Click(hwndButton);
        pmtest::WaitIdle();
        EXPECT_TRUE(Closed(*c.pDlg, hwndDlg));
    }
    // The customer record dialog that was there before the loop is still the only one, and no
    // message box appeared.
    EXPECT_EQ(CustRecordDlgs().size(), 1u) << "nothing else is touched";
    EXPECT_TRUE(pmtest::TakeBoxes().empty());
}

TEST_F(InfoDialogs, EnterInTheNetworkStatusDialogPressesRefresh) {
    HWND hwndDlg = Open(dlgNetworkStatus);
    ASSERT_NE(hwndDlg, NULLHANDLE);
    pmtest::Type(WinWindowFromID(hwndDlg, 265), "up");
    // The key goes to the dialog window and not to a button, so the dialog has to turn it into a
    // button press.
    pmtest::Key(hwndDlg, VK_NEWLINE);
    pmtest::WaitIdle();
    EXPECT_TRUE(Closed(dlgNetworkStatus, hwndDlg));
}

struct FieldCase {
    const InfoDlg* pDlg;
    ULONG idField;
    // Text of the field in a newly opened dialog; for two of the network status fields it is a
    // single blank, not empty.
    const char* pszInitial;
};

TEST_F(InfoDialogs, TypedTextDoesNotSurviveTheDialog) {
    // clang-format off
    const FieldCase cases[] = {
        {&dlgUserDetails, 259, ""},   {&dlgUserDetails, 260, ""},   {&dlgUserDetails, 261, ""},
        {&dlgNetworkStatus, 264, ""}, {&dlgNetworkStatus, 267, " "}, {&dlgNetworkStatus, 268, " "},
        {&dlgNetworkStatus, 258, ""}, {&dlgNetworkStatus, 272, ""},  {&dlgNetworkStatus, 274, ""},
    };
    // clang-format on
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.idField);
        HWND hwndDlg = Open(*c.pDlg);
        ASSERT_NE(hwndDlg, NULLHANDLE);
        HWND hwndField = WinWindowFromID(hwndDlg, c.idField);
        EXPECT_EQ(pmtest::Text(hwndField), c.pszInitial);
        pmtest::Type(hwndField, "typed");
        pmtest::WaitIdle();
        // Shows that the typing arrived; otherwise the check after reopening would prove nothing.
        EXPECT_NE(pmtest::Text(hwndField), c.pszInitial);
        // Sends the cancel command straight to the dialog, so one line serves both dialogs
        // although their Cancel buttons have different IDs.
        WinSendMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
        pmtest::WaitIdle();
        // The old dialog must be gone, or the next Open could return it with the typed text still
        // in it.
        ASSERT_TRUE(Closed(*c.pDlg, hwndDlg));

        hwndDlg = Open(*c.pDlg);
        ASSERT_NE(hwndDlg, NULLHANDLE);
        EXPECT_EQ(pmtest::Text(WinWindowFromID(hwndDlg, c.idField)), c.pszInitial);
        // Closes the dialog so that the next case starts without one open.
        WinDestroyWindow(hwndDlg);
        pmtest::WaitIdle();
    }
}

/* The pixels of a field, with the focus elsewhere so that no cursor shows. */
std::vector<ULONG> Picture(HWND hwndField, HWND hwndElsewhere) {
    // The focus moves first and the queue is drained next, so that the repainting is finished
    // before pixels are read.
    WinSetFocus(HWND_DESKTOP, hwndElsewhere);
    pmtest::WaitIdle();
    RECTL rcl = {};
    WinQueryWindowRect(hwndField, &rcl);
    std::vector<ULONG> pixels;
    // Window coordinates start at the bottom left, and yTop and xRight lie just outside the
    // rectangle. The order is the same for each picture, so two pictures of one field can be
    // compared directly.
    for (LONG y = 0; y < rcl.yTop; y++)
        for (LONG x = 0; x < rcl.xRight; x++) pixels.push_back(pmtest::Pixel(hwndField, x, y));
    return pixels;
}

// Clears the field before typing, because the same field is photographed twice and the second text
// would otherwise be added to the first.
std::vector<ULONG> PictureWith(HWND hwndField, HWND hwndElsewhere, const char* pszText) {
    WinSetWindowText(hwndField, "");
    pmtest::Type(hwndField, pszText);
    pmtest::WaitIdle();
    return Picture(hwndField, hwndElsewhere);
}

TEST_F(InfoDialogs, ThePasswordFieldDoesNotShowWhatIsTyped) {
    HWND hwndDlg = Open(dlgUserDetails);
    ASSERT_NE(hwndDlg, NULLHANDLE);
    HWND hwndUserid = WinWindowFromID(hwndDlg, 259);
    HWND hwndPassword = WinWindowFromID(hwndDlg, 260);
    // Serves only as the place to put the focus while the other two fields are photographed.
    HWND hwndPeriod = WinWindowFromID(hwndDlg, 261);

    /* Two texts of one length look alike in the password field, and unlike
     * each other in the user ID field beside it. */
    std::vector<ULONG> narrowPassword = PictureWith(hwndPassword, hwndPeriod, "iiil");
    std::vector<ULONG> widePassword = PictureWith(hwndPassword, hwndPeriod, "WWMW");
    std::vector<ULONG> narrowUserid = PictureWith(hwndUserid, hwndPeriod, "iiil");
    // The user ID pictures are the control: they must differ, which shows that Picture can tell
    // the two texts apart and that equal password pictures mean something.
    std::vector<ULONG> wideUserid = PictureWith(hwndUserid, hwndPeriod, "WWMW");
    EXPECT_EQ(narrowPassword, widePassword);
    EXPECT_NE(narrowUserid, wideUserid);
    EXPECT_EQ(pmtest::Text(hwndPassword), "WWMW")
        << "the text itself is kept while the dialog is open";
}

}  // namespace
