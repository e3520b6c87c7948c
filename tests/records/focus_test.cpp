/*
 * focus_test.cpp — the focus comes back to the field that had it when a
 * message box or a modal dialog ends, closed by real keys; a focus that the
 * program sets itself after a box stands.
 */
#include "recordtest.h"

namespace recordtest {
namespace {

class FocusBack : public RecordDialogTest {
protected:
    void SetUp() override {
        RecordDialogTest::SetUp();
        pmtest::RecordBoxes(FALSE);  // boxes and dialogs are closed by keys here
        pmtest::Type(Field(ID_ADDRESS1), "1 High St");
        pmtest::WaitIdle();
        ASSERT_EQ(pmtest::Focus(), Field(ID_ADDRESS1));
    }

    void TearDown() override {
        pmtest::RecordBoxes(TRUE);
        RecordDialogTest::TearDown();
    }

    /* Whether the next key the operator types lands in field id (and not in
     * the surname, the first tab stop). */
    void ExpectTypingGoesTo(USHORT id) {
        EXPECT_EQ(pmtest::Focus(), Field(id));
        EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), hwnd);
        std::string before = Text(id), surname = Text(ID_SURNAME);
        pmtest::Type(HWND_DESKTOP, "Z");
        pmtest::WaitIdle();
        EXPECT_EQ(Text(id), id == ID_SURNAME ? surname + "Z" : before + "Z");
        if (id != ID_SURNAME) {
            EXPECT_EQ(Text(ID_SURNAME), surname);
        }
    }

    /* Presses vk in the window titled title as soon as it is up. */
    static void PressWhenShown(const std::string& title, USHORT vk, bool* pfShown) {
        pmtest::OnShown(title, [vk, pfShown](HWND hwndUp) {
            *pfShown = true;
            pmtest::Key(hwndUp, vk);
        });
    }
};

TEST_F(FocusBack, AfterTheReadErrorBoxIsClosedWithEnter) {
    SetFields({{ID_SURNAME, "NOBODY"}});
    Command(IDM_READ);
    auto requests = qorscript::Requests();
    ASSERT_EQ(requests.size(), 1u);
    bool fShown = false;
    PressWhenShown("Customer record error", VK_ENTER, &fShown);
    ASSERT_TRUE(qorscript::Deliver(requests.back(), MakeReply("", "", "", "", 0, '1')));
    pmtest::WaitIdle();
    ASSERT_TRUE(fShown);
    EXPECT_TRUE(pmtest::TopLevelWindows("Customer record error").empty());
    ExpectTypingGoesTo(ID_ADDRESS1);
}

TEST_F(FocusBack, AfterTheServerSelectionDialogIsClosed) {
    for (USHORT vk : {VK_ESC, VK_ENTER}) {
        SCOPED_TRACE(vk);
        bool fShown = false;
        PressWhenShown("Transaction server", vk, &fShown);
        Command(IDM_SERVER);
        pmtest::OnShown({}, nullptr);
        ASSERT_TRUE(fShown);
        EXPECT_TRUE(pmtest::TopLevelWindows("Transaction server").empty());
        ExpectTypingGoesTo(ID_ADDRESS1);
    }
}

/* Validation puts the focus on the field to correct once its box is gone. */
TEST_F(FocusBack, AFocusTheProgramSetsAfterTheBoxStands) {
    SetFields({{ID_SURNAME, "SMITH"}, {ID_FIRST_NAME, ""}});
    bool fShown = false;
    PressWhenShown("Customer Record error", VK_ENTER, &fShown);
    Command(IDM_CREATE);
    ASSERT_TRUE(fShown);
    ExpectTypingGoesTo(ID_FIRST_NAME);
}

}  // namespace
}  // namespace recordtest
