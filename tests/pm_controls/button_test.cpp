/* Buttons: radio groups, push buttons, the default button, colours. */
#include "fixture.h"

namespace {

using fx::ControlsTest;

// Tests drive one dialog of buttons with simulated clicks, keys and messages, then compare the
// check states read back and the messages the dialog procedure recorded. A test opens the dialog,
// acts, calls Idle so that pending work is done, and only then reads the record through Taken.
// That record keeps growing during a test, so counts include earlier steps unless ClearTaken runs
// in between. The order of the ids in this list is also the order in which checked buttons are
// reported.
const std::vector<ULONG> kRadios = {fx::kRbA1, fx::kRbA2, fx::kRbA3, fx::kRbB1, fx::kRbB2};

struct GroupCase {
    const char* pszName;
    // Serves both as the input and as the expected WM_CONTROL senders.
    std::vector<ULONG> clicks;
    // Compared as an ordered list, so ids must stand in kRadios order, not in click order.
    std::vector<ULONG> checked; /* every other radio button is clear */
};

class RadioGroups : public ControlsTest, public ::testing::WithParamInterface<GroupCase> {
protected:
    std::vector<ULONG> Checked() {
        std::vector<ULONG> out;
        for (ULONG id : kRadios)
            if (LONGFROMMR(WinSendMsg(Control(id), BM_QUERYCHECK, MPVOID, MPVOID)))
                out.push_back(id);
        return out;
    }
};

TEST_P(RadioGroups, ClickSelectsOneButtonPerGroup) {
    Open(fx::kDlgButtons);
    for (ULONG id : GetParam().clicks) pmtest::Click(Control(id));
    Idle();
    EXPECT_EQ(Checked(), GetParam().checked);
    std::vector<ULONG> notified;
    for (const fx::Msg& m : Taken(WM_CONTROL)) {
        // us1 and us2 are the low and high halves of mp1: the control's id and its notification
        // code.
        EXPECT_EQ(m.us2, BN_CLICKED);
        notified.push_back(m.us1);
    }
    // A click on a button already checked must notify too: "Again" clicks B1 twice and expects two
    // entries.
    EXPECT_EQ(notified, GetParam().clicks);
}

// In "Mixed", B1 gives way to B2 and A3 to A1, which leaves A1 and B2 whatever the order between
// the groups.
INSTANTIATE_TEST_SUITE_P(
    Clicks, RadioGroups,
    ::testing::Values(
        GroupCase{"One", {fx::kRbA2}, {fx::kRbA2}},
        GroupCase{"SameGroup", {fx::kRbA2, fx::kRbA3}, {fx::kRbA3}},
        GroupCase{"TwoGroups", {fx::kRbA1, fx::kRbB2}, {fx::kRbA1, fx::kRbB2}},
        GroupCase{"Again", {fx::kRbB1, fx::kRbB1}, {fx::kRbB1}},
        GroupCase{"Mixed", {fx::kRbB1, fx::kRbA3, fx::kRbB2, fx::kRbA1}, {fx::kRbA1, fx::kRbB2}}),
    fx::ByName());

TEST_F(ControlsTest, SetCheckSelectsWithinTheGroupAndTellsNoOne) {
    Open(fx::kDlgButtons);
    auto check = [&](ULONG id, USHORT f) {
        return LONGFROMMR(WinSendMsg(Control(id), BM_SETCHECK, MPFROMSHORT(f), MPVOID));
    };
    auto query = [&](ULONG id) {
        return LONGFROMMR(WinSendMsg(Control(id), BM_QUERYCHECK, MPVOID, MPVOID));
    };
    EXPECT_EQ(check(fx::kRbA1, 1), 0) << "the result is the previous state";
    EXPECT_EQ(check(fx::kRbB1, 1), 0);
    EXPECT_EQ(check(fx::kRbA3, 1), 0);
    EXPECT_EQ(query(fx::kRbA1), 0) << "checking A3 clears A1";
    EXPECT_EQ(query(fx::kRbA3), 1);
    EXPECT_EQ(query(fx::kRbB1), 1) << "the other group keeps its choice";
    // Unchecking by message returns the old state, 1, and leaves group A with no button checked.
    EXPECT_EQ(check(fx::kRbA3, 0), 1);
    EXPECT_EQ(query(fx::kRbA3), 0);
    // Waiting first gives a posted notification the time to be recorded, so an empty record means
    // something.
    Idle();
    EXPECT_TRUE(Taken(WM_CONTROL).empty());
}

TEST_F(ControlsTest, PushButtonPostsItsCommandToTheOwner) {
    Open(fx::kDlgButtons);
    pmtest::Click(Control(fx::kPbOther));
    // The mouse click has to be recorded before BM_CLICK is sent, because the commands are told
    // apart by their position.
    Idle();
    WinSendMsg(Control(fx::kPbGreen), BM_CLICK, MPVOID, MPVOID);
    Idle();
    auto cmds = Taken(WM_COMMAND);
    ASSERT_EQ(cmds.size(), 2u);
    EXPECT_EQ(cmds[0].us1, fx::kPbOther);
    EXPECT_EQ(cmds[0].us3, CMDSRC_PUSHBUTTON);
    EXPECT_EQ(cmds[0].us4, TRUE) << "clicked with the mouse";
    EXPECT_EQ(cmds[1].us1, fx::kPbGreen);
    EXPECT_EQ(cmds[1].us3, CMDSRC_PUSHBUTTON);
    // us4 is the high half of mp2, the mouse flag, which is FALSE for a click made by message.
    EXPECT_EQ(cmds[1].us4, FALSE);
    EXPECT_TRUE(Taken(WM_CONTROL).empty());
}

TEST_F(ControlsTest, DisabledPushButtonSendsNothing) {
    Open(fx::kDlgButtons);
    WinEnableWindow(Control(fx::kPbOther), FALSE);
    pmtest::Click(Control(fx::kPbOther));
    WinSendMsg(Control(fx::kPbOther), BM_CLICK, MPVOID, MPVOID);
    Idle();
    EXPECT_TRUE(Taken(WM_COMMAND).empty());
}

TEST_F(ControlsTest, EnterPressesTheDefaultButton) {
    Open(fx::kDlgButtons);
    EXPECT_TRUE(WinQueryWindowULong(Control(fx::kPbDefault), QWL_STYLE) & BS_DEFAULT);
    // With the focus on a radio button, the command must come from the default button and not from
    // the control that got the key.
    WinSetFocus(HWND_DESKTOP, Control(fx::kRbA1));
    pmtest::Key(Control(fx::kRbA1), VK_ENTER);
    Idle();
    auto cmds = Taken(WM_COMMAND);
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(cmds[0].us1, fx::kPbDefault);

    WinSendMsg(Control(fx::kPbDefault), BM_SETDEFAULT, MPFROMSHORT(FALSE), MPVOID);
    WinSendMsg(Control(fx::kPbOther), BM_SETDEFAULT, MPFROMSHORT(TRUE), MPVOID);
    // Drops the first command, so the count of one below belongs to the second Enter alone.
    ClearTaken();
    pmtest::Key(Control(fx::kRbA1), VK_ENTER);
    Idle();
    cmds = Taken(WM_COMMAND);
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(cmds[0].us1, fx::kPbOther);
}

TEST_F(ControlsTest, AutoCheckBoxTogglesAndTellsItsOwner) {
    Open(fx::kDlgButtons);
    HWND hwnd = Control(fx::kCbAuto);
    std::vector<LONG> states;
    for (int i = 0; i < 3; ++i) {
        pmtest::Click(hwnd);
        Idle();
        states.push_back(LONGFROMMR(WinSendMsg(hwnd, BM_QUERYCHECK, MPVOID, MPVOID)));
    }
    // The box starts clear, so three clicks give 1, 0, 1.
    EXPECT_EQ(states, (std::vector<LONG>{1, 0, 1}));
    EXPECT_EQ(Taken(WM_CONTROL).size(), 3u);
}

struct ColorCase {
    const char* pszName;
    ULONG idParam;
    // A colour index or an RGB value, depending on idParam; rgbWant is RGB in either case.
    LONG lValue;
    ULONG rgbWant;
};

class ButtonColor : public ControlsTest, public ::testing::WithParamInterface<ColorCase> {};

/* The face of the button away from its centred text shows the colour. */
TEST_P(ButtonColor, BackgroundPresParamColoursTheFace) {
    Open(fx::kDlgButtons);
    HWND hwnd = Control(fx::kPbGreen);
    LONG l = GetParam().lValue;
    ASSERT_TRUE(WinSetPresParam(hwnd, GetParam().idParam, sizeof l, &l));
    Idle();
    RECTL rcl;
    WinQueryWindowRect(hwnd, &rcl);
    ULONG rgb = pmtest::Pixel(hwnd, 6, rcl.yTop / 2);
    ULONG want = GetParam().rgbWant;
    // Channels are compared one by one with a tolerance of 48, so a wanted 0x80 (128) accepts 80
    // to 176.
    for (auto [got, exp] : {std::pair{fx::Red(rgb), fx::Red(want)},
                            {fx::Green(rgb), fx::Green(want)},
                            {fx::Blue(rgb), fx::Blue(want)}})
        EXPECT_NEAR(got, exp, 48) << std::hex << "pixel 0x" << rgb << " want 0x" << want;
    // Both buttons have the same size in the template, so the height of the first also serves
    // here.
    ULONG rgbOther = pmtest::Pixel(Control(fx::kPbOther), 6, rcl.yTop / 2);
    EXPECT_NE(rgbOther, rgb) << "only the button given the colour shows it";
}

INSTANTIATE_TEST_SUITE_P(
    Colors, ButtonColor,
    ::testing::Values(ColorCase{"GreenIndex", PP_BACKGROUNDCOLORINDEX, CLR_GREEN, 0x00FF00},
                      ColorCase{"RedIndex", PP_BACKGROUNDCOLORINDEX, CLR_RED, 0xFF0000},
                      ColorCase{"DarkBlueIndex", PP_BACKGROUNDCOLORINDEX, CLR_DARKBLUE, 0x000080},
                      ColorCase{"YellowRgb", PP_BACKGROUNDCOLOR, 0xFFFF00, 0xFFFF00}),
    fx::ByName());

}  // namespace
