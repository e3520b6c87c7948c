/*
 * msgbox_test.cpp — message boxes: buttons and icon by style, the owner
 * disabled while the box is up, the answer returned.
 */
#include "fixture.h"

#include "pm/testing/inspect.h"

namespace pmcore {
namespace {

using MsgBoxTest = PmTest;

// Filled while the box is up, since its windows are gone once WinMessageBox returns.
struct Seen {
    std::vector<std::string> buttons;
    std::vector<ULONG> ids;
    bool fIcon = false;
    ULONG iconKind = 0;
};

/* The buttons and icon of the box that is up now (found by its caption). */
Seen Inspect(const std::string& caption) {
    // If no box has the caption, the result stays empty and the caller's comparison of the buttons
    // fails.
    Seen seen;
    auto boxes = pmtest::TopLevelWindows(caption);
    if (boxes.empty()) return seen;
    // Walks the children from the top of the z-order downwards; the tests expect the buttons to
    // come out in this order, for example Yes, No, Cancel.
    for (HWND h = WinQueryWindow(boxes.front(), QW_TOP); h; h = WinQueryWindow(h, QW_NEXT)) {
        ULONG id = WinQueryWindowULong(h, QWS_ID);
        // The icon child carries its MB_ICON style value as its id. Those values are multiples of
        // 16, while button ids lie below 16, so the range and the zero low digit tell the two
        // apart.
        if (id >= MB_ICONQUESTION && id <= MB_ICONHAND && (id & 0x0F) == 0) {
            seen.fIcon = true;
            seen.iconKind = id;
        } else if (id != 0xFFFF) {
            // Children with id 0xFFFF, such as the text, are skipped; what remains is taken for a
            // button.
            seen.ids.push_back(id);
            seen.buttons.push_back(pmtest::Text(h));
        }
    }
    return seen;
}

TEST_F(MsgBoxTest, TheStyleChoosesTheButtonsAndTheIcon) {
    struct Case {
        ULONG flStyle;
        std::vector<std::string> buttons;
        std::vector<ULONG> ids;
        ULONG icon;  // 0: none
    } cases[] = {
        {MB_ENTER | MB_ICONHAND | MB_MOVEABLE, {"Enter"}, {MBID_ENTER}, MB_ICONHAND},
        {MB_ENTER | MB_ICONEXCLAMATION | MB_MOVEABLE, {"Enter"}, {MBID_ENTER}, MB_ICONEXCLAMATION},
        {MB_OK, {"OK"}, {MBID_OK}, 0},
        {MB_OKCANCEL | MB_ICONQUESTION, {"OK", "Cancel"}, {MBID_OK, MBID_CANCEL}, MB_ICONQUESTION},
        {MB_YESNOCANCEL | MB_ICONASTERISK,
         {"~Yes", "~No", "Cancel"},
         {MBID_YES, MBID_NO, MBID_CANCEL},
         MB_ICONASTERISK},
        {MB_ABORTRETRYIGNORE,
         {"~Abort", "~Retry", "~Ignore"},
         {MBID_ABORT, MBID_RETRY, MBID_IGNORE},
         0},
        {MB_ENTERCANCEL, {"Enter", "Cancel"}, {MBID_ENTER, MBID_CANCEL}, 0},
    };
    pmtest::RecordBoxes(TRUE);
    for (const Case& c : cases) {
        Seen seen;
        // The callback runs while the box is up, which is the moment to look at its children. It
        // returns 0, which names no button, and the box is then expected to answer with its first
        // one: MBID_YES for MB_YESNOCANCEL.
        pmtest::OnBox([&](const pmtest::Box&) {
            seen = Inspect("Caption");
            return ULONG(0);
        });
        ULONG answer = WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Line one\nLine two", "Caption", 0,
                                     c.flStyle);
        EXPECT_EQ(answer, c.ids.front()) << c.flStyle;
        EXPECT_EQ(seen.buttons, c.buttons) << c.flStyle;
        EXPECT_EQ(seen.ids, c.ids) << c.flStyle;
        EXPECT_EQ(seen.fIcon, c.icon != 0) << c.flStyle;
        // Without an icon, iconKind keeps its initial 0 and says nothing more than fIcon did.
        if (c.icon) {
            EXPECT_EQ(seen.iconKind, c.icon) << c.flStyle;
        }
    }
}

/* A short text under a long title: the box is wide enough for the title. */
TEST_F(MsgBoxTest, TheBoxIsWideEnoughForItsTitle) {
    struct Case {
        const char* text;
        const char* caption;
    } cases[] = {
        {"Enter a surname", "Customer Record error"},
        {"Insufficient memory", "Customer record Auto-update"},
        {"x", "A title much longer than the text and the one button of the box"},
    };
    pmtest::RecordBoxes(TRUE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        // Starts out empty, so if the callback does not find the box the width is 0 and the check
        // after the box fails.
        RECTL rcl = {};
        pmtest::OnBox([&](const pmtest::Box&) {
            auto boxes = pmtest::TopLevelWindows(c.caption);
            EXPECT_EQ(boxes.size(), 1u);
            if (!boxes.empty()) {
                EXPECT_TRUE(pmtest::NativeRects(boxes.front(), &rcl, nullptr));
            }
            return ULONG(0);
        });
        WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, c.text, c.caption, 0,
                      MB_ENTER | MB_ICONHAND | MB_MOVEABLE);
        // The 64 on top of the title's own width demands room beside the text, so a box that
        // merely equals the text width does not pass.
        EXPECT_GT(rcl.xRight - rcl.xLeft, pmtest::TitleTextWidth(c.caption) + 64);
    }
    // The last callback refers to locals of the loop, which are gone by now, so it is taken off.
    pmtest::OnBox(nullptr);
}

/* A screen reader hears the box as an alert with its text, then the text,
 * the icon and the button. */
TEST_F(MsgBoxTest, AScreenReaderHearsAnAlertWithItsText) {
    pmtest::Accessible box;
    std::vector<pmtest::Accessible> kids;
    pmtest::RecordBoxes(TRUE);
    pmtest::OnBox([&](const pmtest::Box&) {
        auto boxes = pmtest::TopLevelWindows("Customer record error");
        // A box that is not found leaves both results empty, and the checks below report it.
        if (boxes.empty()) return ULONG(0);
        box = pmtest::AccessibleOf(boxes.front());
        kids = pmtest::AccessibleChildren(boxes.front());
        return ULONG(0);
    });
    WinMessageBox(HWND_DESKTOP, HWND_DESKTOP,
                  "Customer record could not be read on remote system.\nNo such customer",
                  "Customer record error", 0, MB_ENTER | MB_ICONHAND | MB_MOVEABLE);
    pmtest::OnBox(nullptr);
    EXPECT_EQ(box.role, "AlertMessage");
    EXPECT_EQ(box.name, "Customer record error");
    EXPECT_EQ(box.description,
              "Customer record could not be read on remote system.\nNo such customer");
    // Must stop the test on a mismatch, because the following lines index three children.
    ASSERT_EQ(kids.size(), 3u);
    EXPECT_EQ(kids[0].role, "Graphic");
    EXPECT_EQ(kids[1].role, "StaticText");
    // The text is offered twice: as the description of the alert and as the name of its text
    // child.
    EXPECT_EQ(kids[1].name, box.description);
    EXPECT_EQ(kids[2].role, "Button");
    EXPECT_EQ(kids[2].name, "Enter");
}

TEST_F(MsgBoxTest, TheOwnerIsDisabledWhileTheBoxIsUpAndTheScriptedAnswerComesBack) {
    HWND hwndClient;
    HWND owner = NewFrame(&hwndClient);
    pmtest::RecordBoxes(TRUE);
    // No is not the first button, so getting it back shows that the answer came from the script
    // and not from a default.
    pmtest::ScriptBoxAnswers({MBID_NO});
    ULONG answer =
        WinMessageBox(HWND_DESKTOP, owner, "Really?", "Question", 7, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(answer, ULONG(MBID_NO));
    auto boxes = pmtest::TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Really?");
    EXPECT_EQ(boxes[0].caption, "Question");
    EXPECT_EQ(boxes[0].idWindow, 7u);
    EXPECT_EQ(boxes[0].hwndOwner, owner);
    // This was noted while the box was up; the next check looks at the owner after the box has
    // gone, when it must be enabled again.
    EXPECT_TRUE(boxes[0].fOwnerDisabled);
    EXPECT_TRUE(WinIsWindowEnabled(owner));
    EXPECT_TRUE(pmtest::TopLevelWindows("Question").empty());
}

// Each case sends one key to the box. With MB_DEFBUTTON2 the Enter key picks the second button, so
// MB_YESNO gives MBID_NO.
TEST_F(MsgBoxTest, KeysAnswerTheBoxItself) {
    struct Case {
        ULONG flStyle;
        USHORT vk;
        ULONG expected;
    } cases[] = {
        {MB_ENTER, VK_NEWLINE, MBID_ENTER},
        {MB_ENTER, VK_ESC, MBID_ENTER},  // the one button answers Esc as well
        {MB_OKCANCEL, VK_ESC, MBID_CANCEL},
        {MB_YESNO | MB_DEFBUTTON2, VK_NEWLINE, MBID_NO},
    };
    pmtest::RecordBoxes(TRUE);
    for (const Case& c : cases) {
        // MBID_ERROR is no expected answer in the table, so a key that fails to end the box makes
        // its case fail.
        pmtest::OnBox([&](const pmtest::Box&) -> ULONG {
            auto boxes = pmtest::TopLevelWindows("Keys");
            if (!boxes.empty()) pmtest::Key(boxes.front(), c.vk);
            pmtest::WaitIdle();  // the key ends the box; this answer comes too late
            return MBID_ERROR;
        });
        ULONG answer = WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Press", "Keys", 0, c.flStyle);
        EXPECT_EQ(answer, c.expected) << c.flStyle << " " << c.vk;
    }
}

TEST_F(MsgBoxTest, WmQuitWhileTheBoxIsUpCancelsItAndIsPostedAgain) {
    // The quit is posted before the box opens, so it is the box's own message loop that retrieves
    // it.
    WinPostMsg(NULLHANDLE, WM_QUIT, 0, 0);
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "t", "Quit", 0, MB_OKCANCEL),
              ULONG(MBID_CANCEL));
    QMSG qmsg;
    // FALSE means WM_QUIT was retrieved a second time. If the box kept it for itself, an outer
    // loop would never learn that it should end.
    EXPECT_FALSE(WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0));
}

}  // namespace
}  // namespace pmcore
