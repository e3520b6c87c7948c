/* List boxes: items, handles, selection, top index, owner drawing. */
#include "fixture.h"

#include <algorithm>
#include <functional>
#include <cstring>

namespace {

using fx::ControlsTest;

// WinSendMsg returns only when the list has answered, so queries need no Idle. Painting does: it
// waits for the queue.
LONG Send(HWND hwnd, ULONG msg, MPARAM mp1 = MPVOID, MPARAM mp2 = MPVOID) {
    return LONGFROMMR(WinSendMsg(hwnd, msg, mp1, mp2));
}

// The index travels as 16 bits; LIT_END and LIT_SORTASCENDING are small negative values and
// survive the cast. The result is the index the item got, or LIT_ERROR.
LONG Insert(HWND hwnd, LONG index, const char* psz) {
    return Send(hwnd, LM_INSERTITEM, MPFROMSHORT(SHORT(index)), MPFROMP(psz));
}

std::vector<std::string> Texts(HWND hwnd) {
    std::vector<std::string> out;
    for (LONG i = 0, n = Send(hwnd, LM_QUERYITEMCOUNT); i < n; ++i) {
        // Holds 63 characters and the terminator; a longer item text would come back cut.
        char sz[64] = {};
        Send(hwnd, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof sz), MPFROMP(sz));
        out.push_back(sz);
    }
    return out;
}

using Strings = std::vector<std::string>;

TEST_F(ControlsTest, ListItemsGoWhereTheyAreInserted) {
    Open(fx::kDlgList);
    HWND hwnd = Control(fx::kLbPlain);
    struct Step {
        LONG index;
        const char* psz;
        LONG lWant;
    };
    // The list grows b; a b; a b d; a b c d. Index 9 lies beyond the four items and adds nothing,
    // and the sorted insert puts bb between b and c, at index 2.
    const Step steps[] = {
        {LIT_END, "b", 0}, {0, "a", 0},         {LIT_END, "d", 2},
        {2, "c", 2},       {9, "x", LIT_ERROR}, {LIT_SORTASCENDING, "bb", 2},
    };
    for (const Step& s : steps) EXPECT_EQ(Insert(hwnd, s.index, s.psz), s.lWant) << s.psz;
    EXPECT_EQ(Texts(hwnd), (Strings{"a", "b", "bb", "c", "d"}));

    // Deletion answers with the number of items left, 5 - 1 = 4, which makes index 7 invalid in
    // the next line.
    EXPECT_EQ(Send(hwnd, LM_DELETEITEM, MPFROMSHORT(2)), 4) << "the count left";
    EXPECT_EQ(Send(hwnd, LM_DELETEITEM, MPFROMSHORT(7)), LIT_ERROR);
    EXPECT_TRUE(Send(hwnd, LM_SETITEMTEXT, MPFROMSHORT(3), MPFROMP("dd")));
    EXPECT_EQ(Texts(hwnd), (Strings{"a", "b", "c", "dd"}));
    EXPECT_EQ(Send(hwnd, LM_QUERYITEMTEXTLENGTH, MPFROMSHORT(3)), 2);
    // With four items the last index is 3, so an index equal to the count is the first invalid
    // one.
    EXPECT_EQ(Send(hwnd, LM_QUERYITEMTEXTLENGTH, MPFROMSHORT(4)), LIT_ERROR);

    EXPECT_TRUE(Send(hwnd, LM_DELETEALL));
    EXPECT_EQ(Send(hwnd, LM_QUERYITEMCOUNT), 0);
    // An empty list answers LIT_NONE, not 0, so callers can tell it from a list scrolled to its
    // first item.
    EXPECT_EQ(Send(hwnd, LM_QUERYTOPINDEX), LIT_NONE);
}

TEST_F(ControlsTest, ItemTextQueryIsBoundedByTheBuffer) {
    Open(fx::kDlgList);
    HWND hwnd = Control(fx::kLbPlain);
    Insert(hwnd, LIT_END, "0     41    18");
    char sz[8];
    // The filler shows which bytes were written. A size of 5 leaves room for 4 characters and the
    // terminator in sz[4], so sz[5] must still be '#'.
    std::memset(sz, '#', sizeof sz);
    EXPECT_EQ(Send(hwnd, LM_QUERYITEMTEXT, MPFROM2SHORT(0, 5), MPFROMP(sz)), 4);
    EXPECT_STREQ(sz, "0   ");
    EXPECT_EQ(sz[5], '#') << "nothing written past the buffer";
    EXPECT_EQ(Send(hwnd, LM_QUERYITEMTEXT, MPFROM2SHORT(3, 8), MPFROMP(sz)), 0) << "no such item";
}

TEST_F(ControlsTest, HandlesAndSelectionFollowTheirItems) {
    Open(fx::kDlgList);
    HWND hwnd = Control(fx::kLbPlain);
    for (const char* psz : {"a", "b", "c"}) Insert(hwnd, LIT_END, psz);
    EXPECT_TRUE(Send(hwnd, LM_SETITEMHANDLE, MPFROMSHORT(1), MPFROMLONG(77)));
    EXPECT_TRUE(Send(hwnd, LM_SELECTITEM, MPFROMSHORT(1), MPFROMSHORT(TRUE)));
    // Everything moves down by one: b goes from 1 to 2 with its handle 77 and its selection, and
    // a, now at 1, still has the handle 0 it started with.
    Insert(hwnd, 0, "first");
    EXPECT_EQ(Send(hwnd, LM_QUERYITEMHANDLE, MPFROMSHORT(2)), 77);
    EXPECT_EQ(Send(hwnd, LM_QUERYITEMHANDLE, MPFROMSHORT(1)), 0);
    EXPECT_EQ(Send(hwnd, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST)), 2);
    // Given an index instead of LIT_FIRST, the query looks for a selected item after that one.
    EXPECT_EQ(Send(hwnd, LM_QUERYSELECTION, MPFROMSHORT(2)), LIT_NONE) << "nothing after it";

    Send(hwnd, LM_DELETEITEM, MPFROMSHORT(2));
    // Deleting the selected item leaves no selection; it does not pass to a neighbour.
    EXPECT_EQ(Send(hwnd, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST)), LIT_NONE);
    Send(hwnd, LM_SELECTITEM, MPFROMSHORT(0), MPFROMSHORT(TRUE));
    Send(hwnd, LM_SELECTITEM, MPFROMSHORT(0), MPFROMSHORT(FALSE));
    EXPECT_EQ(Send(hwnd, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST)), LIT_NONE);
    EXPECT_FALSE(Send(hwnd, LM_SELECTITEM, MPFROMSHORT(9), MPFROMSHORT(TRUE)));
}

TEST_F(ControlsTest, ClickingAnItemSelectsItAndTellsTheOwner) {
    Open(fx::kDlgList);
    HWND hwnd = Control(fx::kLbPlain);
    for (const char* psz : {"a", "b", "c"}) Insert(hwnd, LIT_END, psz);
    Idle();
    RECTL rcl;
    WinQueryWindowRect(hwnd, &rcl);
    // Window coordinates start at the bottom, so 6 pixels below yTop lies in the first row.
    pmtest::Click(hwnd, 1, 10, rcl.yTop - 6);
    Idle();
    EXPECT_EQ(Send(hwnd, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST)), 0);
    pmtest::Key(hwnd, VK_DOWN);
    Idle();
    EXPECT_EQ(Send(hwnd, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST)), 1);
    auto notes = Taken(WM_CONTROL);
    // Exactly one notification for the click and one for the key; the inserts and the selection
    // queries must add none.
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].us1, fx::kLbPlain);
    EXPECT_EQ(notes[0].us2, LN_SELECT);
}

/* Enter, which the dialog takes as its own key too, and a double-click
 * tell the owner of the item chosen; with nothing selected, Enter does not. */
TEST_F(ControlsTest, EnterAndADoubleClickTellTheOwnerOfTheChosenItem) {
    struct Case {
        const char* what;
        LONG lSelected;
        // A std::function, because the key actions and the double-click are lambdas of different
        // types.
        std::function<void(HWND)> act;
        std::vector<USHORT> codes;
    };
    // vk is captured by value, since the inner lambda runs long after this call has returned.
    auto key = [](USHORT vk) { return [vk](HWND h) { pmtest::Key(h, vk); }; };
    auto doubleClick = [](HWND h) {
        RECTL rcl;
        WinQueryWindowRect(h, &rcl);
        pmtest::DoubleClick(h, 1, 10, rcl.yTop - 6);
    };
    // The cases share one list, so each sets its own starting selection. The last starts with
    // none: its first click then changes the selection (LN_SELECT) and the second chooses the item
    // (LN_ENTER).
    const Case cases[] = {
        {"Enter", 1, key(VK_ENTER), {LN_ENTER}},
        {"the keypad's Enter", 1, key(VK_NEWLINE), {LN_ENTER}},
        {"Enter with nothing selected", LIT_NONE, key(VK_ENTER), {}},
        {"a double-click", LIT_NONE, doubleClick, {LN_SELECT, LN_ENTER}},
    };
    Open(fx::kDlgList);
    HWND hwnd = Control(fx::kLbPlain);
    for (const char* psz : {"a", "b", "c"}) Insert(hwnd, LIT_END, psz);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // LIT_NONE as the index clears the selection the case before left behind.
        Send(hwnd, LM_SELECTITEM, MPFROMSHORT(c.lSelected), MPFROMSHORT(TRUE));
        WinSetFocus(HWND_DESKTOP, hwnd);
        Idle();
        // Selecting and taking the focus can notify the owner as well, so the log is emptied just
        // before the action.
        ClearTaken();
        c.act(hwnd);
        Idle();
        std::vector<USHORT> codes;
        for (const fx::Msg& m : Taken(WM_CONTROL))
            if (m.us1 == fx::kLbPlain) codes.push_back(m.us2);
        EXPECT_EQ(codes, c.codes);
    }
}

// A marker above any real index; the test replaces it with 29, the last of its 30 items, so the
// table need not know the length.
constexpr LONG kLast = 1000; /* the last item, in the cases below */

struct KeyCase {
    const char* pszName;
    LONG lSelected; /* before the key; LIT_NONE for none */
    USHORT vk;
    LONG lWant;
};

class ListKeys : public ControlsTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(ListKeys, MovingKeysMoveTheSelectionWithinTheList) {
    Open(fx::kDlgList);
    HWND hwnd = Control(fx::kLbPlain);
    // The temporary string lives to the end of the statement, and the send is finished by then.
    for (int i = 0; i < 30; ++i) Insert(hwnd, LIT_END, std::to_string(i).c_str());
    LONG last = 29;
    if (GetParam().lSelected != LIT_NONE)
        Send(hwnd, LM_SELECTITEM,
             MPFROMSHORT(GetParam().lSelected == kLast ? last : GetParam().lSelected),
             MPFROMSHORT(TRUE));
    WinSetFocus(HWND_DESKTOP, hwnd);
    pmtest::Key(hwnd, GetParam().vk);
    Idle();
    LONG want = GetParam().lWant == kLast ? last : GetParam().lWant;
    LONG sel = Send(hwnd, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST));
    EXPECT_EQ(sel, want);
    LONG top = Send(hwnd, LM_QUERYTOPINDEX);
    // A first visible row beyond the selection would mean that the selection had moved up without
    // the list scrolling along.
    EXPECT_LE(top, sel) << "the selection is in view";
}

// The selection stops at both ends and does not wrap: Up at 0 stays at 0, Down at 29 stays at 29.
// Without a selection, Down starts at item 0.
INSTANTIATE_TEST_SUITE_P(Keys, ListKeys,
                         ::testing::Values(KeyCase{"DownWithoutSelection", LIT_NONE, VK_DOWN, 0},
                                           KeyCase{"Down", 4, VK_DOWN, 5},
                                           KeyCase{"Up", 4, VK_UP, 3},
                                           KeyCase{"UpAtTheTop", 0, VK_UP, 0},
                                           KeyCase{"DownAtTheEnd", kLast, VK_DOWN, kLast},
                                           KeyCase{"End", 0, VK_END, kLast},
                                           KeyCase{"Home", 20, VK_HOME, 0}),
                         fx::ByName());

/* The owner of the owner-drawn list: items 18 pixels high, drawn black on
 * yellow (handle 0) or white on blue (any other handle), every call noted. */
struct Drawn {
    LONG idItem;
    RECTL rcl;
    ULONG fsState;
    ULONG hItem;
};

// SetUp installs the hook as the dialog's owner-draw answer, fills the list with 30 items and lets
// it paint, so a test starts with drawn_ holding the first paint. Tests clear drawn_ to count only
// what follows, and change cyItem_ or fClearState_ to alter the hook's next answers.
class OwnerDrawTest : public ControlsTest {
protected:
    void SetUp() override {
        ControlsTest::SetUp();
        // Set before Open, because the list can ask for the item height as soon as it is created.
        // The lambda reads the members through this at each call, so later changes to them take
        // effect.
        fx::OwnerHook = [this](HWND, ULONG msg, MPARAM, MPARAM mp2) -> MRESULT {
            if (msg == WM_MEASUREITEM) return MRFROMLONG(cyItem_);
            auto* poi = static_cast<OWNERITEM*>(PVOIDFROMMP(mp2));
            // Copied before the drawing and before the state is cleared below, so drawn_ keeps
            // what the list sent and not what the owner made of it.
            drawn_.push_back({poi->idItem, poi->rclItem, poi->fsState, poi->hItem});
            char sz[100] = {};
            Send(poi->hwnd, LM_QUERYITEMTEXT, MPFROM2SHORT(poi->idItem, sizeof sz), MPFROMP(sz));
            bool fDone = poi->hItem != 0;
            WinDrawText(poi->hps, LONG(std::strlen(sz)), sz, &poi->rclItem,
                        fDone ? CLR_WHITE : CLR_BLACK, fDone ? CLR_BLUE : CLR_YELLOW,
                        DT_LEFT | DT_VCENTER | DT_ERASERECT);
            // Both states zero tell the list that the owner has shown the selection itself. Left
            // as they came, the list adds its own emphasis to the item.
            if (fClearState_) poi->fsState = poi->fsStateOld = FALSE;
            return MRFROMLONG(TRUE);
        };
        Open(fx::kDlgList);
        hwnd_ = Control(fx::kLbOwner);
        for (int i = 0; i < 30; ++i) Insert(hwnd_, LIT_END, ("entry " + std::to_string(i)).c_str());
        Idle();
    }
    /* The colour right of the text of an item drawn last. */
    ULONG ColourOf(LONG idItem) {
        // Searched from the end, because an item may have been drawn several times and the window
        // shows the last. The pixel, 6 in from the right edge at half height, is background, clear
        // of the short entry texts.
        for (auto it = drawn_.rbegin(); it != drawn_.rend(); ++it)
            if (it->idItem == idItem)
                return pmtest::Pixel(hwnd_, it->rcl.xRight - 6,
                                     (it->rcl.yBottom + it->rcl.yTop) / 2);
        ADD_FAILURE() << "item " << idItem << " was not drawn";
        return 0;
    }
    int TimesDrawn(LONG idItem) {
        int n = 0;
        // Counts since drawn_ was last cleared; the comparison adds 0 or 1.
        for (const Drawn& d : drawn_) n += d.idItem == idItem;
        return n;
    }
    std::vector<Drawn> drawn_;
    LONG cyItem_ = 18;
    bool fClearState_ = true;
    HWND hwnd_ = NULLHANDLE;
};

TEST_F(OwnerDrawTest, ItemsHaveTheMeasuredHeightAndStackDownwards) {
    ASSERT_FALSE(drawn_.empty());
    RECTL rclList;
    WinQueryWindowRect(hwnd_, &rclList);
    const Drawn& first = drawn_.front();
    EXPECT_EQ(first.idItem, 0);
    LONG yTop = first.rcl.yTop;
    // The 8 pixels leave room for a border above the first item.
    EXPECT_GT(yTop, rclList.yTop - 8) << "the first item at the top";
    for (const Drawn& d : drawn_) {
        EXPECT_EQ(d.rcl.yTop - d.rcl.yBottom, cyItem_);
        // Holds because the list is not scrolled: with a height of 18, item 2 has its top 36
        // pixels below that of item 0.
        EXPECT_EQ(d.rcl.yTop, yTop - d.idItem * cyItem_);
    }
}

TEST_F(OwnerDrawTest, TheOwnersColoursAreWhatShows) {
    // Any handle but 0 makes the hook draw white on blue, so item 1 must change while item 0 stays
    // yellow.
    Send(hwnd_, LM_SETITEMHANDLE, MPFROMSHORT(1), MPFROMLONG(1));
    Idle();
    EXPECT_EQ(ColourOf(0), 0xFFFF00u);
    EXPECT_EQ(ColourOf(1), 0x0000FFu);
}

struct EmphasisCase {
    const char* pszName;
    bool fClear;
    ULONG rgbSelected;
};

class OwnerDrawEmphasis : public OwnerDrawTest,
                          public ::testing::WithParamInterface<EmphasisCase> {};

TEST_P(OwnerDrawEmphasis, SelectionIsShownOnlyWhenTheOwnerLeavesItsState) {
    // Set before the selection, whose repaint is the first to use it.
    fClearState_ = GetParam().fClear;
    Send(hwnd_, LM_SELECTITEM, MPFROMSHORT(2), MPFROMSHORT(TRUE));
    Idle();
    bool fSeenSelected = false;
    for (const Drawn& d : drawn_) fSeenSelected |= d.idItem == 2 && d.fsState;
    EXPECT_TRUE(fSeenSelected) << "the owner hears that the item is selected";
    // Cleared, the owner's yellow 0xFFFF00 stays. Left, the list inverts it, and 0xFFFFFF -
    // 0xFFFF00 is the blue 0x0000FF. Item 3 shows that the emphasis stays within its row.
    EXPECT_EQ(ColourOf(2), GetParam().rgbSelected);
    EXPECT_EQ(ColourOf(3), 0xFFFF00u);
}

INSTANTIATE_TEST_SUITE_P(States, OwnerDrawEmphasis,
                         ::testing::Values(EmphasisCase{"Cleared", true, 0xFFFF00u},
                                           EmphasisCase{"Left", false, 0x0000FFu}),
                         fx::ByName());

TEST_F(OwnerDrawTest, TopIndexScrollsAndIsClampedToTheLastPage) {
    EXPECT_EQ(Send(hwnd_, LM_QUERYTOPINDEX), 0);
    EXPECT_TRUE(Send(hwnd_, LM_SETTOPINDEX, MPFROMSHORT(7)));
    EXPECT_EQ(Send(hwnd_, LM_QUERYTOPINDEX), 7);
    // Cleared between the scroll and the repaint, so that front() is the first item drawn at the
    // new position.
    drawn_.clear();
    Idle();
    ASSERT_FALSE(drawn_.empty());
    EXPECT_EQ(drawn_.front().idItem, 7) << "item 7 is drawn at the top";

    Send(hwnd_, LM_SETTOPINDEX, MPFROMSHORT(29));
    LONG top = Send(hwnd_, LM_QUERYTOPINDEX);
    RECTL rcl;
    WinQueryWindowRect(hwnd_, &rcl);
    // Only whole rows count. If 11 fit, the top index must be at least 19 for item 29 to be seen,
    // and asking for 29 must give less than 29.
    LONG rows = rcl.yTop / cyItem_;
    EXPECT_LT(top, 29) << "no empty page below the last item";
    EXPECT_GE(top + rows, 30) << "the last item is in view";
}

/* Switching updates off, replacing an item as the auto-update does, and
 * switching them on again draws the list once. */
TEST_F(OwnerDrawTest, DisabledUpdatesGiveOneRedrawWhenEnabled) {
    drawn_.clear();
    ASSERT_TRUE(WinEnableWindowUpdate(hwnd_, FALSE));
    for (int i = 0; i < 3; ++i) {
        Send(hwnd_, LM_DELETEITEM, MPFROMSHORT(0));
        Insert(hwnd_, 0, "entry 0 done");
        // The inserted item is a new one with handle 0, so the handle has to be set again in each
        // round.
        Send(hwnd_, LM_SETITEMHANDLE, MPFROMSHORT(0), MPFROMLONG(1));
    }
    // Runs the queue while updates are still off; a repaint that was merely postponed would show
    // up here.
    Idle();
    EXPECT_EQ(TimesDrawn(0), 0);
    ASSERT_TRUE(WinEnableWindowUpdate(hwnd_, TRUE));
    Idle();
    EXPECT_EQ(TimesDrawn(0), 1);
    EXPECT_EQ(ColourOf(0), 0x0000FFu);
}

/* Updates switched off hold whatever asks to paint the list: its own
 * invalidation and its dialog's; switched on again, it is drawn once. */
TEST_F(OwnerDrawTest, AListWhoseUpdatesAreOffIsNotDrawnUntilTheyAreBack) {
    drawn_.clear();
    ASSERT_TRUE(WinEnableWindowUpdate(hwnd_, FALSE));
    WinInvalidateRect(hwnd_, nullptr, FALSE);
    // TRUE takes the child windows into the invalid area, so the list is asked to paint through
    // its dialog as well.
    WinInvalidateRect(WinQueryWindow(hwnd_, QW_PARENT), nullptr, TRUE);
    Idle();
    EXPECT_EQ(TimesDrawn(0), 0);
    ASSERT_TRUE(WinEnableWindowUpdate(hwnd_, TRUE));
    Idle();
    EXPECT_EQ(TimesDrawn(0), 1);
}

/* Items added and removed while updates are off: the top index still finds
 * the new last page, and once updates are back no removed row is scrolled
 * to. */
TEST_F(OwnerDrawTest, TopIndexFollowsItemsChangedWhileUpdatesAreOff) {
    RECTL rcl;
    WinQueryWindowRect(hwnd_, &rcl);
    // Whole rows in view, used below to work out the last page before and after the changes.
    LONG rows = rcl.yTop / cyItem_;
    ASSERT_TRUE(WinEnableWindowUpdate(hwnd_, FALSE));
    for (int i = 30; i < 60; ++i) Insert(hwnd_, LIT_END, ("entry " + std::to_string(i)).c_str());
    Send(hwnd_, LM_SETTOPINDEX, MPFROMSHORT(59));
    LONG top = Send(hwnd_, LM_QUERYTOPINDEX);
    EXPECT_GT(top, 30 - rows) << "beyond the last page of the 30 items before";
    EXPECT_GE(top + rows, 60) << "the last of 60 in view";
    EXPECT_LT(top, 59);
    // 60 - 50 leaves 10 items, so the top index set above now points past the end and has to come
    // back: to 0 if 10 rows or more fit, to 2 if 8 do.
    for (int i = 0; i < 50; ++i) Send(hwnd_, LM_DELETEITEM, MPFROMSHORT(0));
    ASSERT_TRUE(WinEnableWindowUpdate(hwnd_, TRUE));
    drawn_.clear();
    Idle();
    EXPECT_EQ(Send(hwnd_, LM_QUERYTOPINDEX), std::max(LONG(0), 10 - rows));
    ASSERT_FALSE(drawn_.empty());
    for (const Drawn& d : drawn_) EXPECT_LT(d.idItem, 10) << "only the items left are drawn";
}

/* The height the auto-update dialog gives: em height plus ascender of the
 * list's own font. */
TEST_F(OwnerDrawTest, HeightFromTheListsFontMetrics) {
    HPS hps = WinGetPS(hwnd_);
    FONTMETRICS fm{};
    ASSERT_TRUE(GpiQueryFontMetrics(hps, sizeof fm, &fm));
    WinReleasePS(hps);
    // Stored before the font is set, because the list measures its items again when its font
    // changes and the hook then answers with this value.
    cyItem_ = fm.lEmHeight + fm.lMaxAscender;
    // 21 is the 20 characters of the string and its terminator. The cast is needed because the
    // parameter is not const.
    WinSetPresParam(hwnd_, PP_FONTNAMESIZE, 21, const_cast<char*>("10.System Monospaced"));
    drawn_.clear();
    WinInvalidateRect(hwnd_, nullptr, FALSE);
    Idle();
    ASSERT_FALSE(drawn_.empty());
    EXPECT_EQ(drawn_.front().rcl.yTop - drawn_.front().rcl.yBottom, cyItem_);
}
/* The scroll bar along the right edge of a list is flat: a handful of solid
 * colours over its whole strip (the gradients of Qt's own style bring
 * dozens), and its slider, in the arrow buttons' face colour, sits in the
 * half of the groove where the top item is. */
class ScrollBarTest : public OwnerDrawTest {
protected:
    /* The colours of the strip where the scroll bar is, row by row from the
     * top, every third row; kColumns across. */
    static constexpr int kColumns = 16;
    // Returns whole rows one after another, kColumns colours each, so the colour at row r and
    // column c is at r * kColumns + c. The first and last pixel rows are left out to keep clear of
    // the edge.
    std::vector<ULONG> Strip() {
        Idle();
        RECTL rcl;
        WinQueryWindowRect(hwnd_, &rcl);
        std::vector<ULONG> colours;
        for (LONG y = rcl.yTop - 2; y > rcl.yBottom + 1; y -= 3)
            for (LONG x = rcl.xRight - kColumns; x < rcl.xRight; ++x)
                colours.push_back(pmtest::Pixel(hwnd_, x, y));
        return colours;
    }
    /* Pixels of the face colour (the arrow buttons', at both ends) down the
     * middle of the bar, in its upper and its lower half. */
    static std::pair<int, int> FaceIn(const std::vector<ULONG>& strip) {
        std::vector<ULONG> column;
        // Takes one colour of each row, at offsets 8, 24, 40 and so on.
        for (size_t i = kColumns / 2; i < strip.size(); i += kColumns) column.push_back(strip[i]);
        // The second sample lies 5 pixels below the top, inside the upper arrow button. Both
        // buttons have this colour, one in each half, so the slider decides which half has more of
        // it.
        ULONG face = column[1];
        auto half = column.begin() + column.size() / 2;
        return {int(std::count(column.begin(), half, face)),
                int(std::count(half, column.end(), face))};
    }
};

TEST_F(ScrollBarTest, TheScrollBarIsFlatAndItsSliderShowsWhereTheTopItemIs) {
    std::vector<ULONG> atTop = Strip();
    // More than 20 sampled rows, enough for FaceIn to read its second sample and to compare two
    // halves.
    ASSERT_GT(atTop.size(), size_t(20 * kColumns));
    std::vector<ULONG> distinct(atTop);
    // std::unique drops only equal neighbours, so the colours are sorted first.
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    EXPECT_LE(distinct.size(), 8u) << "solid fills, no gradient";
    auto [upperAtTop, lowerAtTop] = FaceIn(atTop);
    EXPECT_GT(upperAtTop, lowerAtTop) << "the slider near the top at first";

    Send(hwnd_, LM_SETTOPINDEX, MPFROMSHORT(29));
    auto [upperAtEnd, lowerAtEnd] = FaceIn(Strip());
    EXPECT_GT(lowerAtEnd, upperAtEnd) << "the slider near the bottom on the last page";
}

/* A top index set while updates are off, as the auto-update sets it for
 * each confirmed entry, moves the slider and the rows in the one repaint
 * that follows. */
TEST_F(ScrollBarTest, ATopSetWhileUpdatesAreOffShowsInOneRepaint) {
    // Called for the Idle inside it: the first paint must be over before updates go off. The
    // colours are not used.
    Strip();
    ASSERT_TRUE(WinEnableWindowUpdate(hwnd_, FALSE));
    Send(hwnd_, LM_SETTOPINDEX, MPFROMSHORT(29));
    ASSERT_TRUE(WinEnableWindowUpdate(hwnd_, TRUE));
    // Cleared after updates are back and before the queue runs, so drawn_ holds just the repaint
    // that follows.
    drawn_.clear();
    Idle();
    EXPECT_EQ(TimesDrawn(29), 1) << "the last item is drawn once";
    EXPECT_EQ(TimesDrawn(0), 0) << "the first page is not drawn again";
    auto [upper, lower] = FaceIn(Strip());
    EXPECT_GT(lower, upper) << "the slider near the bottom on the last page";
}

}  // namespace
