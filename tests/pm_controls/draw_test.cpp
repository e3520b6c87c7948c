/* Drawing: colours, text, presentation spaces and their queue, fonts, icons. */
#include "fixture.h"
#include "tests/support/iconpaint.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using fx::ControlsTest;

/* A frame with a client window whose WM_PAINT runs Paint. */
class DrawTest : public ControlsTest {
protected:
    // Static because ClientProc is a plain callback without an object. Tests set it to lambdas
    // that mostly capture their locals by reference, so it must not outlive the test body.
    static inline std::function<void(HWND, HPS, const RECTL&)> Paint;

    // Every paint first restores the background over the area to be painted and then runs Paint
    // between WinBeginPaint and WinEndPaint, so nothing from an earlier Paint is left in a full
    // repaint.
    static MRESULT EXPENTRY ClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
        if (msg != WM_PAINT) return WinDefWindowProc(hwnd, msg, mp1, mp2);
        RECTL rcl;
        HPS hps = WinBeginPaint(hwnd, NULLHANDLE, &rcl);
        WinFillRect(hps, &rcl, CLR_BACKGROUND);
        if (Paint) Paint(hwnd, hps, rcl);
        WinEndPaint(hps);
        return MRFROMLONG(0);
    }

    void SetUp() override {
        ControlsTest::SetUp();
        ASSERT_TRUE(
            WinRegisterClass(pmtest::Start(), "DrawTestClient", ClientProc, CS_SIZEREDRAW, 0));
        ULONG fl = FCF_TITLEBAR;
        hwndFrame_ = WinCreateStdWindow(HWND_DESKTOP, 0, &fl, "DrawTestClient", "Draw", 0,
                                        NULLHANDLE, 0, &hwndClient_);
        ASSERT_NE(hwndClient_, NULLHANDLE);
        // Large enough that the client, which loses the title bar's height, still holds the
        // furthest shape the tests draw: the text rectangle reaching to 330, 180.
        WinSetWindowPos(hwndFrame_, HWND_TOP, 50, 50, 360, 240, SWP_MOVE | SWP_SIZE | SWP_SHOW);
        Idle();
    }
    void TearDown() override {
        // Cleared before the window is destroyed: the test's locals are gone by now, and a late
        // WM_PAINT would run a lambda with dangling references.
        Paint = nullptr;
        WinDestroyWindow(hwndFrame_);
        ControlsTest::TearDown();
    }
    // A null rectangle invalidates the whole client. The tests read pixels and captured values
    // straight afterwards, so they count on Idle returning only once the paint has run.
    void Repaint() {
        WinInvalidateRect(hwndClient_, nullptr, FALSE);
        Idle();
    }
    HWND hwndFrame_ = NULLHANDLE, hwndClient_ = NULLHANDLE;
};

// A colour index and the value expected on screen, written as 0xRRGGBB.
struct Swatch {
    LONG lColor;
    ULONG rgb;
};

const Swatch kSwatches[] = {
    {CLR_BLUE, 0x0000FF},      {CLR_RED, 0xFF0000},      {CLR_PINK, 0xFF00FF},
    {CLR_GREEN, 0x00FF00},     {CLR_CYAN, 0x00FFFF},     {CLR_YELLOW, 0xFFFF00},
    {CLR_DARKGRAY, 0x808080},  {CLR_DARKBLUE, 0x000080}, {CLR_DARKRED, 0x800000},
    {CLR_DARKGREEN, 0x008000}, {CLR_BROWN, 0x808000},    {CLR_PALEGRAY, 0xCCCCCC},
    {CLR_WHITE, 0xFFFFFF},     {CLR_BLACK, 0x000000},
};

TEST_F(DrawTest, FillRectUsesTheColourTable) {
    Paint = [](HWND, HPS hps, const RECTL&) {
        LONG x = 0;
        // Each colour gets a strip 20 wide, in table order, and the check below walks the same
        // order and samples the middle: CLR_RED, the second entry, fills x 20 to 40 and is read at
        // 30. The fourteen strips end at 280.
        for (const Swatch& s : kSwatches) {
            RECTL rcl{x, 0, x + 20, 40};
            EXPECT_TRUE(WinFillRect(hps, &rcl, s.lColor));
            x += 20;
        }
        RECTL rcl{0, 50, 10, 60};
        EXPECT_FALSE(WinFillRect(hps, &rcl, 99)) << "no such colour";
    };
    Repaint();
    LONG x = 0;
    for (const Swatch& s : kSwatches) {
        EXPECT_EQ(pmtest::Pixel(hwndClient_, x + 10, 20), s.rgb) << "colour " << s.lColor;
        x += 20;
    }
    // The point at 5, 55 lies in the refused rectangle; 300, 150 lies right of the strips and
    // above them, where only the background was painted.
    EXPECT_EQ(pmtest::Pixel(hwndClient_, 5, 55), pmtest::Pixel(hwndClient_, 300, 150))
        << "the refused fill left the background";
}

/* y grows upwards: a rectangle at the bottom of the window is drawn there. */
TEST_F(DrawTest, PaintRectangleIsInWindowCoordinates) {
    RECTL rclSeen{};
    Paint = [&](HWND hwnd, HPS hps, const RECTL& rclPaint) {
        rclSeen = rclPaint;
        RECTL rcl{0, 0, 30, 10};
        WinFillRect(hps, &rcl, CLR_RED);
    };
    Repaint();
    RECTL rclWin;
    WinQueryWindowRect(hwndClient_, &rclWin);
    EXPECT_EQ(rclSeen.xLeft, 0);
    EXPECT_EQ(rclSeen.yBottom, 0);
    EXPECT_EQ(rclSeen.xRight, rclWin.xRight);
    EXPECT_EQ(rclSeen.yTop, rclWin.yTop);
    // The fill covers heights 0 to 10 from the bottom edge, so height 2 is inside it and height 20
    // is above it.
    EXPECT_EQ(pmtest::Pixel(hwndClient_, 15, 2), 0xFF0000u);
    EXPECT_NE(pmtest::Pixel(hwndClient_, 15, 20), 0xFF0000u);
}

struct TextCase {
    const char* pszName;
    ULONG fl;
    int iCol, iRow; /* the ninth of the rectangle where the text stands: 0 left/bottom .. 2 */
};

class DrawTextPlace : public DrawTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(DrawTextPlace, TextStandsWhereItsFlagsSayOnTheErasedRectangle) {
    // 300 by 150, so each ninth is 100 by 50 and the text must fit within one of them.
    const RECTL rcl{30, 30, 330, 180};
    LONG lDrawn = 0;
    Paint = [&](HWND, HPS hps, const RECTL&) {
        // A copy is passed, so the rectangle measured below stays as given whatever the call does
        // to its argument.
        RECTL r = rcl;
        // A count of -1 takes the text up to its zero byte, so the two characters of WW are
        // expected back.
        lDrawn =
            WinDrawText(hps, -1, "WW", &r, CLR_BLACK, CLR_YELLOW, GetParam().fl | DT_ERASERECT);
    };
    Repaint();
    EXPECT_EQ(lDrawn, 2);
    int cx = (rcl.xRight - rcl.xLeft) / 3, cy = (rcl.yTop - rcl.yBottom) / 3;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            int x0 = rcl.xLeft + col * cx, y0 = rcl.yBottom + row * cy;
            int ink = fx::DarkPixels(hwndClient_, x0, y0, x0 + cx, y0 + cy, 2);
            // Ink must appear in the one expected ninth and in none of the other eight, which
            // catches text that is misplaced as well as text that spills over.
            bool fHere = col == GetParam().iCol && row == GetParam().iRow;
            if (fHere)
                EXPECT_GT(ink, 0) << col << "," << row;
            else
                EXPECT_EQ(ink, 0) << col << "," << row;
        }
    // Takes the column after the text's, wrapping round, so that the sample hits no letter. For
    // RightBottom that is column 0, sampled at x 30 + 50 = 80 and y 30 + 25 = 55.
    int colFree = (GetParam().iCol + 1) % 3;
    EXPECT_EQ(pmtest::Pixel(hwndClient_, rcl.xLeft + colFree * cx + cx / 2,
                            rcl.yBottom + GetParam().iRow * cy + cy / 2),
              0xFFFF00u)
        << "DT_ERASERECT filled the rectangle with the background colour";
    EXPECT_NE(pmtest::Pixel(hwndClient_, 10, 10), 0xFFFF00u) << "nothing outside the rectangle";
}

// Rows count upwards like y, so DT_TOP goes with row 2 and DT_BOTTOM with row 0.
INSTANTIATE_TEST_SUITE_P(Flags, DrawTextPlace,
                         ::testing::Values(TextCase{"LeftTop", DT_LEFT | DT_TOP, 0, 2},
                                           TextCase{"CenterVCenter", DT_CENTER | DT_VCENTER, 1, 1},
                                           TextCase{"RightBottom", DT_RIGHT | DT_BOTTOM, 2, 0},
                                           TextCase{"LeftVCenter", DT_LEFT | DT_VCENTER, 0, 1}),
                         fx::ByName());

TEST_F(DrawTest, DrawTextCountsOnlyTheCharactersGiven) {
    // Starts at a value that is no character count, so a Paint that never ran cannot pass.
    LONG lDrawn = -1;
    Paint = [&](HWND, HPS hps, const RECTL&) {
        RECTL r{0, 0, 200, 40};
        lDrawn = WinDrawText(hps, 3, "abcdef", &r, CLR_BLACK, CLR_BACKGROUND, DT_LEFT);
    };
    Repaint();
    EXPECT_EQ(lDrawn, 3);
}

/* Only the characters given are drawn: cchText characters of a longer
 * text leave exactly the pixels of those characters drawn alone, and not
 * those of the whole text. */
TEST_F(DrawTest, DrawTextDrawsOnlyTheCharactersGiven) {
    struct Case {
        const char* what;
        LONG cch;
        const char* pszText;
        const char* pszAlone; /* the characters that must show, drawn whole */
    };
    // The blank case ends just before the blank, and a count of 0 must draw nothing, unlike -1,
    // which means the whole text.
    const Case cases[] = {
        {"three of six", 3, "abcdef", "abc"},
        {"two before a blank", 2, "ab cd", "ab"},
        {"one", 1, "WWW", "W"},
        {"none", 0, "abc", ""},
    };
    // Three rectangles of the same size and left edge, 50 apart in height, so that their pixels
    // can be compared one by one.
    const RECTL rclGiven{10, 150, 310, 180}, rclAlone{10, 100, 310, 130}, rclWhole{10, 50, 310, 80};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Paint = [&c, &rclGiven, &rclAlone, &rclWhole](HWND, HPS hps, const RECTL&) {
            RECTL r = rclGiven;
            WinDrawText(hps, c.cch, c.pszText, &r, CLR_BLACK, CLR_BACKGROUND, DT_LEFT | DT_VCENTER);
            r = rclAlone;
            WinDrawText(hps, -1, c.pszAlone, &r, CLR_BLACK, CLR_BACKGROUND, DT_LEFT | DT_VCENTER);
            r = rclWhole;
            WinDrawText(hps, -1, c.pszText, &r, CLR_BLACK, CLR_BACKGROUND, DT_LEFT | DT_VCENTER);
        };
        Repaint();
        std::vector<ULONG> given = pmtest::Pixels(hwndClient_, rclGiven);
        std::vector<ULONG> alone = pmtest::Pixels(hwndClient_, rclAlone);
        std::vector<ULONG> whole = pmtest::Pixels(hwndClient_, rclWhole);
        // Two empty vectors would compare equal and hide a failed read of the window.
        ASSERT_FALSE(given.empty());
        // Guards the comparison below: if the whole text looked like its first characters, for
        // example because nothing was drawn at all, a match would mean nothing.
        EXPECT_NE(alone, whole) << "the whole text shows more than the characters given";
        auto dark = [](const std::vector<ULONG>& rgbs) {
            return std::count_if(rgbs.begin(), rgbs.end(), fx::IsDark);
        };
        // Compared as a bool so that a failure reports the number of dark pixels on each side,
        // which tells whether too much or too little was drawn.
        EXPECT_TRUE(given == alone) << "dark pixels drawn: " << dark(given)
                                    << ", of the characters alone: " << dark(alone);
    }
}

TEST_F(DrawTest, SpacesOfEndedPaintsAndReleasedSpacesAreGone) {
    // Keeps the handle beyond the paint; ClientProc has ended that space by the time Repaint
    // returns, so drawing on it must fail.
    HPS hpsPaint = NULLHANDLE;
    Paint = [&](HWND, HPS hps, const RECTL&) { hpsPaint = hps; };
    Repaint();
    RECTL rcl{0, 0, 10, 10};
    EXPECT_FALSE(WinFillRect(hpsPaint, &rcl, CLR_RED));
    HPS hps = WinGetPS(hwndClient_);
    // The refused WinEndPaint must also leave the space alive, as the WinReleasePS after it still
    // has to succeed, and only once.
    EXPECT_FALSE(WinEndPaint(hps)) << "not a paint's space";
    EXPECT_TRUE(WinReleasePS(hps));
    EXPECT_FALSE(WinReleasePS(hps));
    EXPECT_FALSE(GpiErase(hps));
    EXPECT_EQ(WinGetPS(0xDEAD), NULLHANDLE);
}

/* A client that erases and invalidates a child control from its WM_PAINT,
 * as the main window does with its icons: the child is painted over the
 * client in the same pass, and nothing paints again until asked to. */
TEST_F(DrawTest, AChildRedrawnFromItsParentsPaintDoesNotRepaintTheParent) {
    HWND hwndIcon = WinCreateWindow(hwndClient_, WC_STATIC, "", WS_VISIBLE | SS_ICON, 20, 20, 40,
                                    40, hwndClient_, HWND_TOP, 1, nullptr, nullptr);
    ASSERT_NE(hwndIcon, NULLHANDLE);
    WinSendMsg(hwndIcon, SM_SETHANDLE,
               MPFROMLONG(LONG(WinLoadPointer(HWND_DESKTOP, 0, fx::kIconRed))), MPVOID);
    int cPaints = 0;
    Paint = [&](HWND, HPS, const RECTL&) {
        cPaints++;
        // If invalidating the child also invalidated the client, this call would bring on the next
        // WM_PAINT, and so on without end.
        testpaint::EraseAndInvalidateIcon(hwndIcon);
    };
    Repaint();
    ASSERT_GT(cPaints, 0);
    EXPECT_EQ(pmtest::Pixel(hwndIcon, 20, 20), 0xFF0000u) << "the icon shows over the client";
    // The number of paints one Repaint takes is left open; what counts is that it stops growing
    // over the idle rounds that follow.
    const int cAfterRepaint = cPaints;
    for (int i = 0; i < 5; i++) Idle();
    EXPECT_EQ(cPaints, cAfterRepaint) << "the client kept painting with nothing invalid";
}

/* What is drawn through WinGetPS shows beneath what the control paints
 * itself until the program invalidates the window; the graphics field
 * clips it. */
class QueuedDrawing : public ControlsTest {
protected:
    void SetUp() override {
        ControlsTest::SetUp();
        Open(fx::kDlgStatics);
        hwnd_ = Control(fx::kStIcon);
        // The mask 0xF limits the change to the low four style bits, which turns the dialog's
        // static into an icon control and keeps its other style bits.
        WinSetWindowBits(hwnd_, QWL_STYLE, SS_ICON, 0xF);
        WinSendMsg(hwnd_, SM_SETHANDLE,
                   MPFROMLONG(LONG(WinLoadPointer(HWND_DESKTOP, 0, fx::kIconRed))), MPVOID);
        WinQueryWindowRect(hwnd_, &rcl_);
        Idle();
    }
    // The corners lie just inside the window and clear of the icon, so they show the background or
    // a fill, while Centre shows the icon. TopCorner is the upper right one, opposite Corner.
    ULONG Corner() { return pmtest::Pixel(hwnd_, 1, 1); }
    ULONG TopCorner() { return pmtest::Pixel(hwnd_, rcl_.xRight - 2, rcl_.yTop - 2); }
    ULONG Centre() { return pmtest::Pixel(hwnd_, rcl_.xRight / 2, rcl_.yTop / 2); }
    HWND hwnd_ = NULLHANDLE;
    RECTL rcl_{};
};

TEST_F(QueuedDrawing, FillStaysUntilTheWindowIsInvalidated) {
    ULONG rgbBack = Corner();
    HPS hps = WinGetPS(hwnd_);
    ASSERT_TRUE(WinFillRect(hps, &rcl_, CLR_YELLOW));
    WinReleasePS(hps);
    Idle();
    EXPECT_EQ(Corner(), 0xFFFF00u);
    EXPECT_EQ(Centre(), 0xFF0000u) << "the icon is painted over it";
    // Setting another icon makes the control repaint itself without the program invalidating it,
    // so the fill must survive while the centre turns blue.
    WinSendMsg(hwnd_, SM_SETHANDLE,
               MPFROMLONG(LONG(WinLoadPointer(HWND_DESKTOP, 0, fx::kIconBlue))), MPVOID);
    Idle();
    EXPECT_EQ(Corner(), 0xFFFF00u) << "a repaint of the control's own keeps it";
    EXPECT_EQ(Centre(), 0x0000FFu);
    WinInvalidateRect(hwnd_, nullptr, FALSE);
    Idle();
    EXPECT_EQ(Corner(), rgbBack);
}

TEST_F(QueuedDrawing, GraphicsFieldClipsWhatIsDrawn) {
    HPS hps = WinGetPS(hwnd_);
    // The lower left quarter: the fill asks for the whole window, but only Corner lies inside the
    // field, and TopCorner must stay as it was.
    RECTL rclField{0, 0, rcl_.xRight / 2, rcl_.yTop / 2};
    ASSERT_TRUE(GpiSetGraphicsField(hps, &rclField));
    WinFillRect(hps, &rcl_, CLR_YELLOW);
    WinReleasePS(hps);
    Idle();
    EXPECT_EQ(Corner(), 0xFFFF00u);
    EXPECT_NE(TopCorner(), 0xFFFF00u);
}

/* The main window's paint: erase each icon through its own space, then
 * invalidate it, and the icon shows again on a clean background. */
TEST_F(QueuedDrawing, EraseThenInvalidateRepaintsTheIcon) {
    // The yellow fill gives the erase something visible to remove; without it the corner would
    // pass even if nothing happened.
    HPS hps = WinGetPS(hwnd_);
    WinFillRect(hps, &rcl_, CLR_YELLOW);
    WinReleasePS(hps);
    Idle();
    hps = WinGetPS(hwnd_);
    GpiSetGraphicsField(hps, &rcl_);
    ASSERT_TRUE(GpiErase(hps));
    WinReleasePS(hps);
    WinInvalidateRect(hwnd_, nullptr, FALSE);
    Idle();
    EXPECT_NE(Corner(), 0xFFFF00u);
    EXPECT_EQ(Centre(), 0xFF0000u);
}

struct FontCase {
    const char* pszNameSize;
    const char* pszFamily;
    bool fMono;
    SHORT sDecipoints;
};

class FontMetrics : public ControlsTest, public ::testing::WithParamInterface<FontCase> {};

/* A font that did not resolve would draw empty boxes: the family must be
 * the one asked for, with sensible metrics. */
TEST_P(FontMetrics, PresParamFontResolvesWithItsMetrics) {
    Open(fx::kDlgStatics);
    HWND hwnd = Control(fx::kStLeft);
    const char* psz = GetParam().pszNameSize;
    // The length includes the terminating zero.
    ASSERT_TRUE(WinSetPresParam(hwnd, PP_FONTNAMESIZE, ULONG(std::strlen(psz) + 1),
                                const_cast<char*>(psz)));
    // The space is taken after the font is set, so that the metrics read are those of the new
    // font.
    HPS hps = WinGetPS(hwnd);
    FONTMETRICS fm{};
    ASSERT_TRUE(GpiQueryFontMetrics(hps, sizeof fm, &fm));
    WinReleasePS(hps);
    EXPECT_STREQ(fm.szFamilyname, GetParam().pszFamily);
    EXPECT_EQ(fm.sNominalPointSize, GetParam().sDecipoints);
    // Only in a fixed-pitch face is the average width equal to the widest advance, which tells the
    // Mono face from the proportional one.
    EXPECT_EQ(fm.lAveCharWidth == fm.lMaxCharInc, GetParam().fMono);
    EXPECT_GT(fm.lAveCharWidth, 4);
    EXPECT_GT(fm.lEmHeight, 8);
    EXPECT_GT(fm.lMaxAscender, fm.lMaxDescender);
    EXPECT_GT(fm.lMaxDescender, 0);
    EXPECT_EQ(fm.lMaxBaselineExt, fm.lMaxAscender + fm.lMaxDescender);
}

INSTANTIATE_TEST_SUITE_P(
    Faces, FontMetrics,
    ::testing::Values(FontCase{"10.System Monospaced", "DejaVu Sans Mono", true, 100},
                      FontCase{"12.System Monospaced", "DejaVu Sans Mono", true, 120},
                      FontCase{"9.WarpSans", "DejaVu Sans", false, 90}));

TEST_F(ControlsTest, FontMetricsCopyNoMoreThanAskedFor) {
    Open(fx::kDlgStatics);
    HPS hps = WinGetPS(Control(fx::kStLeft));
    FONTMETRICS fm;
    // A known pattern shows which bytes the call wrote: the 32 asked for hold the family name, and
    // the face name after them must keep the pattern.
    std::memset(&fm, 0x5A, sizeof fm);
    ASSERT_TRUE(GpiQueryFontMetrics(hps, 32, &fm));
    WinReleasePS(hps);
    EXPECT_NE(fm.szFamilyname[0], 0x5A);
    EXPECT_EQ(fm.szFacename[0], 0x5A);
}

struct IconCase {
    const char* pszName;
    const char* pszIconSize; /* PM_ICON_SIZE, or null for the default */
    USHORT cx;               /* the form loaded */
};

class IconForm : public ControlsTest, public ::testing::WithParamInterface<IconCase> {
protected:
    void TearDown() override {
        // The environment outlasts the test, so a size left set would also steer the Default case
        // and every later icon load in the process.
        unsetenv("PM_ICON_SIZE");
        ControlsTest::TearDown();
    }
};

/* The form nearest the system icon size, its mask twice as high. */
TEST_P(IconForm, LoadsTheFormOfTheSystemIconSize) {
    if (GetParam().pszIconSize) setenv("PM_ICON_SIZE", GetParam().pszIconSize, 1);
    USHORT cx = GetParam().cx;
    HPOINTER hptr = WinLoadPointer(HWND_DESKTOP, NULLHANDLE, fx::kIconBlue);
    ASSERT_NE(hptr, NULLHANDLE);
    POINTERINFO pi{};
    ASSERT_TRUE(WinQueryPointerInfo(hptr, &pi));
    EXPECT_EQ(pi.fPointer, FALSE);
    // The hotspot is the middle of the form, so 16 for the 32 form and 32 for the 64 form.
    EXPECT_EQ(pi.xHotspot, cx / 2);
    EXPECT_EQ(pi.yHotspot, cx / 2);
    struct BitmapCase {
        HBITMAP hbm;
        USHORT cx, cy, cBitCount;
    };
    // The mask has one bit per pixel and holds two masks, one above the other, hence the double
    // height: 32 by 64 for the 32 form. The colour bitmap is 32 by 32 with four bits per pixel.
    for (const BitmapCase& c :
         {BitmapCase{pi.hbmPointer, cx, USHORT(2 * cx), 1}, BitmapCase{pi.hbmColor, cx, cx, 4}}) {
        BITMAPINFOHEADER bmp{};
        ASSERT_TRUE(GpiQueryBitmapParameters(c.hbm, &bmp));
        EXPECT_EQ(bmp.cbFix, sizeof bmp);
        EXPECT_EQ(bmp.cx, c.cx);
        EXPECT_EQ(bmp.cy, c.cy);
        EXPECT_EQ(bmp.cPlanes, 1);
        EXPECT_EQ(bmp.cBitCount, c.cBitCount);
    }

    // The first destroy ends the handle for every later call, and the bitmaps belonging to the
    // pointer end with it.
    EXPECT_TRUE(WinDestroyPointer(hptr));
    EXPECT_FALSE(WinDestroyPointer(hptr));
    EXPECT_FALSE(WinQueryPointerInfo(hptr, &pi));
    BITMAPINFOHEADER bmp{};
    EXPECT_FALSE(GpiQueryBitmapParameters(pi.hbmPointer, &bmp)) << "its bitmaps went with it";
}

// 60 is 4 away from 64 but 28 from 32, so it loads the large form. 48 is 16 away from both, and a
// tie goes to the smaller.
INSTANTIATE_TEST_SUITE_P(Sizes, IconForm,
                         ::testing::Values(IconCase{"Default", nullptr, 32},
                                           IconCase{"Small", "32", 32}, IconCase{"Large", "64", 64},
                                           IconCase{"NearerLarge", "60", 64},
                                           IconCase{"Tie", "48", 32}),
                         fx::ByName());

TEST_F(ControlsTest, UnknownIconsAndHandlesFail) {
    EXPECT_EQ(WinLoadPointer(HWND_DESKTOP, NULLHANDLE, 99), NULLHANDLE);
    POINTERINFO pi{};
    EXPECT_FALSE(WinQueryPointerInfo(0x12345678, &pi));
    HPOINTER hptr = WinLoadPointer(HWND_DESKTOP, NULLHANDLE, fx::kIconRed);
    EXPECT_FALSE(GpiQueryBitmapParameters(hptr, nullptr));
    BITMAPINFOHEADER bmp{};
    // Asked again with a valid structure, so the refusal is due to the kind of handle and not to
    // the null pointer of the call before.
    EXPECT_FALSE(GpiQueryBitmapParameters(hptr, &bmp)) << "an icon handle is not a bitmap";
    WinDestroyPointer(hptr);
}

}  // namespace
