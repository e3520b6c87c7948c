/* Menus: loading, item queries and attributes, choosing, mnemonics. */
#include "fixture.h"

namespace {

// Gives each test a dialog with the test menu attached. hwndMenu_ is the bar; items of submenus
// are reached through it with the submenu flag, or through the submenu's own window.
class MenuTest : public fx::ControlsTest {
protected:
    void SetUp() override {
        ControlsTest::SetUp();
        Open(fx::kDlgFields);
        hwndMenu_ = WinLoadMenu(hwndDlg_, NULLHANDLE, fx::kMenu);
        ASSERT_NE(hwndMenu_, NULLHANDLE);
        // Loading creates the menu window; this message makes the frame take it in and lay itself
        // out with it.
        WinSendMsg(hwndDlg_, WM_UPDATEFRAME, MPFROMLONG(FCF_MENU), MPVOID);
        Idle();
    }
    // The high word of mp1 decides whether submenus are searched too. On success *pmi is
    // overwritten, so callers reusing one MENUITEM must save what they still need.
    bool Query(HWND hwnd, USHORT id, bool fSub, MENUITEM* pmi) {
        return LONGFROMMR(WinSendMsg(hwnd, MM_QUERYITEM, MPFROM2SHORT(id, fSub), MPFROMP(pmi)));
    }
    // Looks through submenus as well and returns only the attribute bits in mask; the default asks
    // for all 16.
    USHORT Attr(HWND hwnd, USHORT id, USHORT mask = 0xFFFF) {
        return USHORT(LONGFROMMR(
            WinSendMsg(hwnd, MM_QUERYITEMATTR, MPFROM2SHORT(id, TRUE), MPFROMSHORT(mask))));
    }
    // The ids of the recorded commands in order of arrival. It also checks that each one names a
    // menu as its source; a mismatch fails the test but does not stop the collecting.
    std::vector<USHORT> Commands() {
        std::vector<USHORT> ids;
        for (const fx::Msg& m : Taken(WM_COMMAND)) {
            EXPECT_EQ(m.us3, CMDSRC_MENU);
            ids.push_back(m.us1);
        }
        return ids;
    }
    HWND hwndMenu_ = NULLHANDLE;
};

TEST_F(MenuTest, TheMenuIsTheFramesMenuWindow) {
    EXPECT_EQ(WinWindowFromID(hwndDlg_, FID_MENU), hwndMenu_);
    // The dialog owns the menu, which is why chosen items end up as commands in its procedure.
    EXPECT_EQ(WinQueryWindow(hwndMenu_, QW_OWNER), hwndDlg_);
    EXPECT_TRUE(pmtest::IsVisible(hwndMenu_));
    EXPECT_EQ(WinLoadMenu(hwndDlg_, NULLHANDLE, 999), NULLHANDLE) << "no such template";
}

struct QueryCase {
    USHORT id;
    bool fSub;
    bool fFound;
    USHORT afStyle, afAttribute;
    // Counted within the menu that holds the item, so kMiRecent1 is at 0 in its own submenu
    // although its parent is at 3.
    SHORT iPosition;
};

class MenuQuery : public MenuTest, public ::testing::WithParamInterface<QueryCase> {};

// kMiOpen shows the rule: without the flag the bar does not find it, with the flag it does. Items
// on the bar itself are found without it.
TEST_P(MenuQuery, QueryItemFindsItemsOfTheBarAndWithTheFlagOfItsSubmenus) {
    const QueryCase& c = GetParam();
    MENUITEM mi{};
    ASSERT_EQ(Query(hwndMenu_, c.id, c.fSub, &mi), c.fFound);
    // For an item that was not found there is nothing in mi to compare.
    if (!c.fFound) return;
    EXPECT_EQ(mi.id, c.id);
    EXPECT_EQ(mi.afStyle, c.afStyle);
    EXPECT_EQ(mi.afAttribute, c.afAttribute);
    EXPECT_EQ(mi.iPosition, c.iPosition);
    // A submenu window is present exactly when the style says so.
    EXPECT_EQ(mi.hwndSubMenu != NULLHANDLE, bool(c.afStyle & MIS_SUBMENU));
}

INSTANTIATE_TEST_SUITE_P(
    Items, MenuQuery,
    ::testing::Values(QueryCase{fx::kMiFile, false, true, MIS_TEXT | MIS_SUBMENU, 0, 0},
                      QueryCase{fx::kMiHelp, false, true, MIS_TEXT, 0, 1},
                      QueryCase{fx::kMiOpen, false, false, 0, 0, 0},
                      QueryCase{fx::kMiOpen, true, true, MIS_TEXT, 0, 0},
                      QueryCase{fx::kMiSave, true, true, MIS_TEXT, MIA_DISABLED, 1},
                      QueryCase{fx::kMiRecent, true, true, MIS_TEXT | MIS_SUBMENU, 0, 3},
                      QueryCase{fx::kMiRecent1, true, true, MIS_TEXT, 0, 0},
                      QueryCase{777, true, false, 0, 0, 0}));

/* The program's way: find the submenu through its bar item, then change an
 * item's attribute on the submenu window. */
TEST_F(MenuTest, SetItemAttrOnTheSubmenuWindow) {
    MENUITEM mi{};
    ASSERT_TRUE(Query(hwndMenu_, fx::kMiFile, true, &mi));
    // Kept aside because the next query writes into the same mi.
    HWND hwndSub = mi.hwndSubMenu;
    EXPECT_TRUE(Query(hwndSub, fx::kMiSave, false, &mi)) << "the submenu holds its own items";

    struct Step {
        HWND hwnd;
        USHORT usMask, usData, usWant;
    };
    // The steps build on each other. The new value is the old one with the mask's bits replaced by
    // those of the data: 0xBFFF has the MIA_DISABLED bit clear, so the first step enables the
    // item. The last starts from checked, has both bits in its mask and only MIA_DISABLED in its
    // data, so the check goes and disabled comes.
    const Step steps[] = {
        {hwndSub, MIA_DISABLED, 0xBFFF, 0},
        {hwndSub, MIA_DISABLED, MIA_DISABLED, MIA_DISABLED},
        {hwndMenu_, MIA_DISABLED, 0, 0},
        {hwndMenu_, MIA_CHECKED, MIA_CHECKED, MIA_CHECKED},
        {hwndSub, MIA_CHECKED | MIA_DISABLED, MIA_DISABLED, MIA_DISABLED},
    };
    for (const Step& s : steps) {
        EXPECT_TRUE(LONGFROMMR(WinSendMsg(s.hwnd, MM_SETITEMATTR, MPFROM2SHORT(fx::kMiSave, TRUE),
                                          MPFROM2SHORT(s.usMask, s.usData))));
        // Read back through the bar even when set on the submenu window, and once more through
        // pmtest: each route must see the same item.
        EXPECT_EQ(Attr(hwndMenu_, fx::kMiSave), s.usWant);
        EXPECT_EQ(pmtest::MenuItemAttr(hwndDlg_, fx::kMiSave), s.usWant);
    }
    // Without the submenu flag only the bar is searched, and kMiSave is not on it.
    EXPECT_FALSE(LONGFROMMR(WinSendMsg(hwndMenu_, MM_SETITEMATTR, MPFROM2SHORT(fx::kMiSave, FALSE),
                                       MPFROM2SHORT(MIA_DISABLED, 0))))
        << "not on the bar itself";
}

// "~Help " counts 6 characters, tilde and trailing blank included. A buffer of 3 holds two of them
// and the terminating zero.
TEST_F(MenuTest, ItemTextKeepsItsMnemonicAndTrailingBlank) {
    char sz[32] = {};
    EXPECT_EQ(LONGFROMMR(WinSendMsg(hwndMenu_, MM_QUERYITEMTEXT,
                                    MPFROM2SHORT(fx::kMiHelp, sizeof sz), MPFROMP(sz))),
              6);
    EXPECT_STREQ(sz, "~Help ");
    EXPECT_EQ(LONGFROMMR(WinSendMsg(hwndMenu_, MM_QUERYITEMTEXT, MPFROM2SHORT(fx::kMiHelp, 3),
                                    MPFROMP(sz))),
              2);
    EXPECT_STREQ(sz, "~H");
}

TEST_F(MenuTest, ChosenItemSendsItsCommandAndADisabledOneNothing) {
    EXPECT_TRUE(pmtest::ChooseMenu(hwndDlg_, fx::kMiFile, fx::kMiOpen));
    Idle();
    // kMiSave is disabled from the start, so the choice fails and must leave no command behind.
    EXPECT_FALSE(pmtest::ChooseMenu(hwndDlg_, fx::kMiFile, fx::kMiSave));
    Idle();
    // MIA_DISABLED in the mask with 0 as data clears just that bit and leaves the others alone.
    WinSendMsg(hwndMenu_, MM_SETITEMATTR, MPFROM2SHORT(fx::kMiSave, TRUE),
               MPFROM2SHORT(MIA_DISABLED, 0));
    EXPECT_TRUE(pmtest::ChooseMenu(hwndDlg_, fx::kMiFile, fx::kMiSave));
    Idle();
    // Exactly two commands in this order; the refused attempt between them must not appear.
    EXPECT_EQ(Commands(), (std::vector<USHORT>{fx::kMiOpen, fx::kMiSave}));
}

struct MnemonicCase {
    const char* pszName;
    char chBar;
    const char* pszThen; /* typed into the open submenu */
    // Expected command ids in order; empty when nothing may be chosen.
    std::vector<USHORT> commands;
};

class MenuMnemonic : public MenuTest, public ::testing::WithParamInterface<MnemonicCase> {};

// Puts the focus in an entry field, presses Alt with the bar letter, types the rest and checks
// both the commands and the field.
TEST_P(MenuMnemonic, AltLetterOpensTheBarItemAndALetterChooses) {
    WinSetFocus(HWND_DESKTOP, Control(fx::kEfPlain));
    Idle();
    pmtest::AltKey(Control(fx::kEfPlain), GetParam().chBar);
    Idle();
    // Skipped for an empty string: kMiHelp has no submenu and is chosen by the Alt key alone.
    if (*GetParam().pszThen) pmtest::Type(HWND_DESKTOP, GetParam().pszThen);
    Idle();
    // Closes a menu that is still open, as after the letter of a disabled item, so that it does
    // not outlive the case.
    pmtest::Key(HWND_DESKTOP, VK_ESC);
    Idle();
    EXPECT_EQ(Commands(), GetParam().commands);
    char sz[8] = {};
    WinQueryWindowText(Control(fx::kEfPlain), sizeof sz, sz);
    EXPECT_STREQ(sz, "") << "the letters went to the menu, not the field";
}

INSTANTIATE_TEST_SUITE_P(Keys, MenuMnemonic,
                         ::testing::Values(MnemonicCase{"OpenThenChoose", 'f', "o", {fx::kMiOpen}},
                                           MnemonicCase{"UpperCase", 'F', "q", {fx::kMiQuit}},
                                           MnemonicCase{
                                               "BarItemWithoutSubmenu", 'h', "", {fx::kMiHelp}},
                                           MnemonicCase{"DisabledItem", 'f', "s", {}},
                                           MnemonicCase{"NoSuchLetter", 'z', "", {}}),
                         fx::ByName());

}  // namespace
