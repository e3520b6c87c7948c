/*
 * layout_test.cpp — the dialogs with the desktop's own settings: dialog
 * units come from the font the dialogs draw with, so with a larger font
 * every dialog grows and no label is clipped; a dark theme keeps coloured
 * buttons readable.
 */
#include "pm/testing/inspect.h"
#include "resources/resources.h"
#include "tests/shell/pelmicapp.h"

namespace {

using DesktopFont = PelmicApp;

struct FontCase {
    const char* pszFamily;
    int iPoints;
};

const PMDLGTEMPLATE* const apTemplates[] = {&dlgtCustRecord, &dlgtAutoUpdate, &dlgtUserDetails,
                                            &dlgtNetworkStatus, &dlgtServer};

bool IsLabel(const PMDLGTEMPLATE& tmpl, const std::string& text) {
    for (ULONG i = 0; i < tmpl.cItems; ++i) {
        const PMDLGITEM& item = tmpl.pItems[i];
        if (std::string(item.pszClass) == std::string(WC_STATIC) && (item.flStyle & 0xF) == SS_TEXT &&
            text == item.pszText)
            return true;
    }
    return false;
}

/* The width of a dialog made from tmpl, and every label of it that its
 * text does not fit, as "text: needs N of M pixels". */
LONG CheckLabels(const PMDLGTEMPLATE& tmpl, std::vector<std::string>& clipped) {
    HWND hwndDlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, WinDefDlgProc, NULLHANDLE, tmpl.id, nullptr);
    if (hwndDlg == NULLHANDLE) return 0;
    pmtest::WaitIdle();
    for (HWND hwnd = WinQueryWindow(hwndDlg, QW_TOP); hwnd != NULLHANDLE;
         hwnd = WinQueryWindow(hwnd, QW_NEXT)) {
        std::string text = pmtest::Text(hwnd);
        if (text.empty() || !IsLabel(tmpl, text)) continue;
        SWP swp = {};
        WinQueryWindowPos(hwnd, &swp);
        LONG lNeeded = pmtest::TextWidth(hwnd);
        if (lNeeded > swp.cx)
            clipped.push_back(text + ": needs " + std::to_string(lNeeded) + " of " +
                              std::to_string(swp.cx) + " pixels");
    }
    SWP swpDlg = {};
    WinQueryWindowPos(hwndDlg, &swpDlg);
    WinDestroyWindow(hwndDlg);
    pmtest::WaitIdle();
    return swpDlg.cx;
}

TEST_F(DesktopFont, EveryLabelFitsAndTheDialogsGrowWithALargerFont) {
    const FontCase cases[] = {{"DejaVu Sans", 9}, {"DejaVu Sans", 11}, {"DejaVu Serif", 14}};
    std::vector<LONG> alWidthBefore(std::size(apTemplates), 0);
    for (const FontCase& c : cases) {
        SCOPED_TRACE(std::string(c.pszFamily) + " " + std::to_string(c.iPoints));
        pmtest::UseApplicationFont(c.pszFamily, c.iPoints);
        for (size_t i = 0; i < std::size(apTemplates); ++i) {
            SCOPED_TRACE(apTemplates[i]->pszTitle);
            std::vector<std::string> clipped;
            LONG cx = CheckLabels(*apTemplates[i], clipped);
            ASSERT_GT(cx, 0) << "the dialog did not load";
            EXPECT_TRUE(clipped.empty()) << ::testing::PrintToString(clipped);
            if (alWidthBefore[i] > 0) {
                EXPECT_GT(cx, alWidthBefore[i]) << "it did not grow with the font";
            }
            alWidthBefore[i] = cx;
        }
    }
}

TEST_F(DesktopFont, TheGreenAutoUpdateButtonStaysReadableInADarkTheme) {
    pmtest::UseDarkPalette();
    HWND hwndDlg = OpenCustRecordByIcon();
    ASSERT_NE(hwndDlg, NULLHANDLE);
    HWND hwndButton = WinWindowFromID(hwndDlg, ID_AUTO_UPDATE_BUTTON);
    WinEnableWindow(hwndButton, TRUE); /* as a read of a record does */
    pmtest::WaitIdle();
    EXPECT_GE(pmtest::DrawnTextContrast(hwndButton), 4.5);
}

/* On a screen scaled by 2 (as a HiDPI desktop sets it), started so. */
class ScaledScreen : public PelmicApp {
protected:
    void SetUp() override {
        setenv("QT_SCALE_FACTOR", "2", 1);
        PelmicApp::SetUp();
    }
};

TEST_F(ScaledScreen, TheIconsAreDrawnFromTheirDoubleSizeArt) {
    for (HWND hwndIcon : {hwndCustomerRecordIcon, hwndNetworkStatusIcon, hwndUserDetailsIcon}) {
        EXPECT_DOUBLE_EQ(pmtest::IconArtDrawn(hwndIcon, 64), 1.0);
        EXPECT_LT(pmtest::IconArtDrawn(hwndIcon, 32), 1.0) << "the small art is not what is drawn";
    }
}

}  // namespace
