/* Entry fields: text limits, read-only and unreadable fields, notifications. */
#include "fixture.h"

namespace {

using fx::ControlsTest;

// Types into entry fields, or sets their text from the program, and checks what the field holds,
// what it paints and what its owner hears. Text is read back as window text, and painting is
// judged by counting dark pixels in a fixed area. Typed input and painting need an Idle before
// they are checked. Owner notifications come from the shared record, which Open and ClearTaken
// empty.
std::string TextOf(HWND hwnd) {
    char sz[256] = {};
    WinQueryWindowText(hwnd, sizeof sz, sz);
    return sz;
}

struct LimitCase {
    // Counts characters without the terminating null: with 15, sixteen typed letters leave
    // fifteen.
    USHORT usLimit;
    const char* pszTyped;
    const char* pszExpected;
};

class EntryFieldLimit : public ControlsTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(EntryFieldLimit, TypingStopsAtTheLimit) {
    Open(fx::kDlgFields);
    HWND hwnd = Control(fx::kEfLimited);
    // Set while the field is still empty, so it governs all the typing that follows.
    WinSendMsg(hwnd, EM_SETTEXTLIMIT, MPFROMSHORT(GetParam().usLimit), MPVOID);
    pmtest::Type(hwnd, GetParam().pszTyped);
    Idle();
    EXPECT_EQ(TextOf(hwnd), GetParam().pszExpected);
}

// A minus sign counts like any character: "-1234" with limit 4 keeps "-123". "42" shows that
// shorter text is left alone.
INSTANTIATE_TEST_SUITE_P(Limits, EntryFieldLimit,
                         ::testing::Values(LimitCase{15, "ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNO"},
                                           LimitCase{10, "Bartholomew", "Bartholome"},
                                           LimitCase{2, "123", "12"}, LimitCase{4, "-1234", "-123"},
                                           LimitCase{4, "42", "42"}));

TEST_F(ControlsTest, TextSetByTheProgramIsShownWholePastTheLimit) {
    Open(fx::kDlgFields);
    HWND hwnd = Control(fx::kEfLimited);
    WinSendMsg(hwnd, EM_SETTEXTLIMIT, MPFROMSHORT(4), MPVOID);
    // The limit restrains typing and not the program: six characters are stored although the limit
    // is 4.
    ASSERT_TRUE(WinSetWindowText(hwnd, "-32768"));
    EXPECT_EQ(TextOf(hwnd), "-32768");
    EXPECT_EQ(WinQueryWindowTextLength(hwnd), 6);
    EXPECT_EQ(pmtest::Text(hwnd), "-32768");

    pmtest::Type(hwnd, "9");
    Idle();
    EXPECT_EQ(TextOf(hwnd), "-32768") << "a character past the limit is still refused";
    // After the deletion five characters are left, still over the limit of 4, so the limit must
    // not block shortening.
    pmtest::Key(hwnd, VK_BACKSPACE);
    Idle();
    EXPECT_EQ(TextOf(hwnd), "-3276") << "deleting from an over-long text works";
}

TEST_F(ControlsTest, ReadOnlyFieldsRefuseTyping) {
    Open(fx::kDlgFields);
    // Two ways to become read-only are compared: the style given in the template and the message
    // sent to a plain field. Both fields hold "fixed", so one loop can check them.
    HWND hwndStyle = Control(fx::kEfReadOnly), hwndMsg = Control(fx::kEfPlain);
    WinSetWindowText(hwndMsg, "fixed");
    // The field could be written to until now, hence FALSE.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(hwndMsg, EM_SETREADONLY, MPFROMSHORT(TRUE), MPVOID)), FALSE);
    for (HWND hwnd : {hwndStyle, hwndMsg}) {
        EXPECT_TRUE(LONGFROMMR(WinSendMsg(hwnd, EM_QUERYREADONLY, MPVOID, MPVOID)));
        // The message must show in the style word too, just as the template's style does.
        EXPECT_TRUE(WinQueryWindowULong(hwnd, QWL_STYLE) & ES_READONLY);
        pmtest::Type(hwnd, "xyz");
        Idle();
        EXPECT_EQ(TextOf(hwnd), "fixed");
    }

    WinSendMsg(hwndMsg, EM_SETREADONLY, MPFROMSHORT(FALSE), MPVOID);
    EXPECT_FALSE(LONGFROMMR(WinSendMsg(hwndMsg, EM_QUERYREADONLY, MPVOID, MPVOID)));
    // Typing continues behind the existing text once the field is writable again.
    pmtest::Type(hwndMsg, "!");
    Idle();
    EXPECT_EQ(TextOf(hwndMsg), "fixed!");
}

/* Two different texts of one length look the same in an unreadable field
 * and differently in a plain one, while both keep what was typed. */
TEST_F(ControlsTest, UnreadableFieldHidesTheTypedCharacters) {
    Open(fx::kDlgFields);
    HWND hwndSecret = Control(fx::kEfUnreadable), hwndPlain = Control(fx::kEfPlain);
    // Empties the field, types the text, confirms the field really holds it and returns the dark
    // samples of a fixed area. Idle comes before the count so that the paint is finished.
    auto inkOf = [&](HWND hwnd, const char* psz) {
        WinSetWindowText(hwnd, "");
        pmtest::Type(hwnd, psz);
        Idle();
        EXPECT_EQ(TextOf(hwnd), psz);
        return fx::DarkPixels(hwnd, 0, 0, 70, 19);
    };
    // The two calls may run in either order, which does no harm because inkOf starts by emptying
    // the field.
    EXPECT_EQ(inkOf(hwndSecret, "WWWWWW"), inkOf(hwndSecret, "iiiiii"));
    EXPECT_NE(inkOf(hwndPlain, "WWWWWW"), inkOf(hwndPlain, "iiiiii"));
}

TEST_F(ControlsTest, FieldsTellTheirOwnerOfChangesAndFocus) {
    Open(fx::kDlgFields);
    HWND hwndA = Control(fx::kEfPlain), hwndB = Control(fx::kEfLimited);
    // Parks the focus on the other field, then clears the record, so the expected list starts from
    // a known state.
    WinSetFocus(HWND_DESKTOP, hwndB);
    Idle();
    ClearTaken();
    // Typing also moves the focus: the list below starts with one field losing it and the other
    // gaining it, with no WinSetFocus in between.
    pmtest::Type(hwndA, "ab");
    Idle();
    WinSetWindowText(hwndA, "set");
    WinSetFocus(HWND_DESKTOP, hwndB);
    Idle();

    std::vector<std::pair<USHORT, USHORT>> seen;
    for (const fx::Msg& m : Taken(WM_CONTROL)) seen.emplace_back(m.us1, m.us2);
    // The order is part of the test. The three EN_CHANGE entries come from "a", from "b" and from
    // the text set by the program.
    std::vector<std::pair<USHORT, USHORT>> want = {
        {fx::kEfLimited, EN_KILLFOCUS}, {fx::kEfPlain, EN_SETFOCUS}, {fx::kEfPlain, EN_CHANGE},
        {fx::kEfPlain, EN_CHANGE},      {fx::kEfPlain, EN_CHANGE},   {fx::kEfPlain, EN_KILLFOCUS},
        {fx::kEfLimited, EN_SETFOCUS},
    };
    EXPECT_EQ(seen, want);
}

}  // namespace

namespace {

using fx::ControlsTest;

TEST_F(ControlsTest, ChangedFlagIsClearedByItsQuery) {
    Open(fx::kDlgFields);
    HWND hwnd = Control(fx::kEfPlain);
    // Asking also resets the flag, so calling this an extra time changes what the next call
    // returns.
    auto changed = [&] { return LONGFROMMR(WinSendMsg(hwnd, EM_QUERYCHANGED, MPVOID, MPVOID)); };
    EXPECT_FALSE(changed()) << "a new field";
    pmtest::Type(hwnd, "x");
    Idle();
    EXPECT_TRUE(changed());
    EXPECT_FALSE(changed()) << "asked once, cleared";
    // Text set by the program counts as a change, just as typing does.
    WinSetWindowText(hwnd, "y");
    EXPECT_TRUE(changed());
}

TEST_F(ControlsTest, SelectionIsSetAndQueriedAsTwoOffsets) {
    Open(fx::kDlgFields);
    HWND hwnd = Control(fx::kEfPlain);
    WinSetWindowText(hwnd, "abcdef");
    WinSetFocus(HWND_DESKTOP, hwnd);
    // The second offset is just past the selection: 1 and 4 select "bcd", so typing Z gives
    // "aZef".
    EXPECT_TRUE(LONGFROMMR(WinSendMsg(hwnd, EM_SETSEL, MPFROM2SHORT(1, 4), MPVOID)));
    MRESULT mr = WinSendMsg(hwnd, EM_QUERYSEL, MPVOID, MPVOID);
    EXPECT_EQ(SHORT1FROMMR(mr), 1);
    // The two offsets come back in one result, the start in the low half and the end in the high
    // half.
    EXPECT_EQ(USHORT(ULONGFROMMR(mr) >> 16), 4);
    pmtest::Type(hwnd, "Z");
    Idle();
    EXPECT_EQ(pmtest::Text(hwnd), "aZef") << "typing replaces the selection";
}

/* Styles changed through the window word take effect at once. */
TEST_F(ControlsTest, StyleBitsChangeTheFieldAtOnce) {
    Open(fx::kDlgFields);
    HWND hwnd = Control(fx::kEfPlain);
    WinSetWindowText(hwnd, "WWWWWW");
    Idle();
    // Measured before the style changes, as the figure the hidden text must differ from.
    int inkPlain = fx::DarkPixels(hwnd, 0, 0, 70, 19);
    // The last argument is the mask: these two bits are set and the other styles are kept.
    WinSetWindowBits(hwnd, QWL_STYLE, ES_UNREADABLE | ES_READONLY, ES_UNREADABLE | ES_READONLY);
    Idle();
    EXPECT_TRUE(LONGFROMMR(WinSendMsg(hwnd, EM_QUERYREADONLY, MPVOID, MPVOID)));
    EXPECT_NE(fx::DarkPixels(hwnd, 0, 0, 70, 19), inkPlain) << "the characters are hidden";
    pmtest::Type(hwnd, "x");
    Idle();
    // The field shows other characters, but its text is still the real one, and the x was refused
    // as read-only.
    EXPECT_EQ(pmtest::Text(hwnd), "WWWWWW");
}

}  // namespace

/* Text the program sets in a shown field that is not being typed in is laid
 * out when the field next paints or is used: the owner still hears each
 * change at once and only once, the paint shows the last text, and typing
 * and selection start from it. */
TEST_F(ControlsTest, ProgramTextIsHeardAtOnceAndIsWhatPaintingAndTypingFind) {
    Open(fx::kDlgFields);
    HWND hwnd = Control(fx::kEfPlain);
    // The focus goes elsewhere so that the field is not the one being typed in.
    WinSetFocus(HWND_DESKTOP, Control(fx::kEfLimited));
    Idle();
    // An empty field can have dark samples of its own, so later counts are compared with this and
    // not with zero.
    int inkEmpty = fx::DarkPixels(hwnd, 0, 0, 70, 19);
    ClearTaken();
    for (int i = 1; i <= 20; ++i) WinSetWindowText(hwnd, std::to_string(i).c_str());
    // Sets the text already there, which is no change, so 21 calls still give 20 notifications.
    WinSetWindowText(hwnd, "20");
    EXPECT_EQ(Taken(WM_CONTROL).size(), 20u) << "one EN_CHANGE per change, before any paint";
    Idle();
    // Taken does not empty the record, so an unchanged 20 means nothing was added while idling.
    EXPECT_EQ(Taken(WM_CONTROL).size(), 20u) << "none again when the text is laid out";

    WinSetWindowText(hwnd, "WWWWWW");
    Idle();
    EXPECT_GT(fx::DarkPixels(hwnd, 0, 0, 70, 19), inkEmpty);
    WinSetWindowText(hwnd, "");
    Idle();
    EXPECT_EQ(fx::DarkPixels(hwnd, 0, 0, 70, 19), inkEmpty) << "the paint shows the last text";

    WinSetWindowText(hwnd, "abcdef");
    // Sent with no Idle after the new text. Offsets 2 and 4 would not fit the empty text painted
    // last, so the field has to take up "abcdef" first.
    EXPECT_TRUE(LONGFROMMR(WinSendMsg(hwnd, EM_SETSEL, MPFROM2SHORT(2, 4), MPVOID)));
    MRESULT mr = WinSendMsg(hwnd, EM_QUERYSEL, MPVOID, MPVOID);
    EXPECT_EQ(USHORT(ULONGFROMMR(mr) >> 16), 4) << "a selection within the new text";
    // While a post is expected paint waits, and the keys come first.
    PmExpectPost(TRUE);
    WinSetWindowText(hwnd, "abc");
    WinSetFocus(HWND_DESKTOP, hwnd);
    pmtest::Type(hwnd, "d");
    Idle();
    // Ends the waiting started above so that painting goes on as usual.
    PmExpectPost(FALSE);
    EXPECT_EQ(pmtest::Text(hwnd), "abcd") << "typing goes on from the program's text";
}
