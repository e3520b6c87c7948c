/*
 * road_test.cpp — the record commands as an operator uses them, typed and
 * chosen with real input, against the real library and the embedded server
 * programs.
 */
#include "tests/records/recordtest.h"

using namespace recordtest;

namespace {

class Road : public RecordDialogTest {
protected:
    void SetUp() override {
        RecordDialogTest::SetUp();
        // Requests now reach the real library and get their answers there instead of from Deliver;
        // Requests() still records them, which the server program test relies on.
        qorscript::PassThrough(TRUE);
    }

    /* Runs the loop until a message box whose text starts with prefix has
     * been shown; returns its text ("" on time-out, with every box seen). */
    std::string AwaitBox(const std::string& prefix) {
        std::string found, seen;
        // TakeBoxes() empties the log, so boxes that do not match are gone for later calls; seen
        // keeps their text for the failure message.
        pmtest::RunUntil(
            [&] {
                for (const auto& box : pmtest::TakeBoxes()) {
                    // rfind with position 0 tries only the start of the text, which makes it a
                    // starts-with test.
                    if (box.text.rfind(prefix, 0) == 0) found = box.text;
                    seen += "[" + box.caption + ": " + box.text + "] ";
                }
                return !found.empty();
            },
            10000);
        // Not fatal: the caller goes on with "" and has to check the text itself.
        if (found.empty()) ADD_FAILURE() << "no box \"" << prefix << "...\"; seen: " << seen;
        return found;
    }

    // For a read, which shows no box when it succeeds. It returns at once if the field already
    // holds text, so wait for a value the field does not have yet.
    bool AwaitText(USHORT id, HWND hwndDlg, const std::string& text) {
        return pmtest::RunUntil([&] { return Text(id, hwndDlg) == text; }, 10000);
    }

    /* Types into the fields as the user does, each after a click into it. */
    void TypeFields(HWND hwndDlg, const FieldTexts& fields) {
        for (const auto& [id, text] : fields) {
            pmtest::Click(Field(id, hwndDlg));
            pmtest::Type(Field(id, hwndDlg), text);
        }
        pmtest::WaitIdle();
    }

    void Choose(HWND hwndDlg, USHORT idItem) {
        // The ASSERT leaves only Choose; the test carries on and is likely to fail again at its
        // next wait.
        ASSERT_TRUE(pmtest::ChooseMenu(hwndDlg, IDM_ACTIONS, idItem)) << "item " << idItem;
    }

    /* Alt+A opens "~Actions", the letter then chooses the item. */
    void ChooseByMnemonic(HWND hwndDlg, char chItem) {
        pmtest::AltKey(hwndDlg, 'a');
        // The menu has to be open before the letter is typed, or the letter would not choose an
        // item.
        pmtest::WaitIdle();
        pmtest::Type(HWND_DESKTOP, std::string(1, chItem));
    }
};

TEST_F(Road, CreateReadUpdateDeleteAndReadAgain) {
    TypeFields(hwnd, {{ID_SURNAME, "Quatermain"},
                      {ID_FIRST_NAME, "Allan"},
                      {ID_ADDRESS1, "1 High St"},
                      {ID_ADDRESS2, "Winchester"},
                      {ID_BALANCE, "250"}});
    Choose(hwnd, IDM_CREATE);
    ASSERT_EQ(AwaitBox("Customer record created"),
              "Customer record created successfully on remote system");
    // The account number was never typed, so it came with the reply; the second dialog must later
    // read back the same one.
    std::string accountNo = Text(ID_ACCOUNT_NO);
    EXPECT_EQ(accountNo.size(), 5u);
    EXPECT_EQ(Text(ID_SURNAME), "Quatermain"); /* a create shows only the account number */
    EXPECT_EQ(RecordCommandsEnabled(), (std::vector<bool>{true, true, true}));

    HWND hwnd2 = OpenDialog();
    // Lower case finds the record created as Quatermain, and the reply brings the surname back as
    // QUATERMAIN.
    TypeFields(hwnd2, {{ID_SURNAME, "quatermain"}});
    ChooseByMnemonic(hwnd2, 'r');
    ASSERT_TRUE(AwaitText(ID_FIRST_NAME, hwnd2, "Allan"));
    EXPECT_EQ(AllFields(hwnd2), (FieldTexts{{ID_SURNAME, "QUATERMAIN"},
                                            {ID_FIRST_NAME, "Allan"},
                                            {ID_ADDRESS1, "1 High St"},
                                            {ID_ADDRESS2, "Winchester"},
                                            {ID_ADDRESS3, ""},
                                            {ID_ACCOUNT_NO, accountNo},
                                            {ID_CREDIT, ""},
                                            {ID_DEBIT, ""},
                                            {ID_BALANCE, "250"}}));
    EXPECT_EQ(RecordCommandsEnabled(hwnd2), (std::vector<bool>{true, true, true}));

    TypeFields(hwnd2, {{ID_CREDIT, "25"}, {ID_DEBIT, "5"}});
    Choose(hwnd2, IDM_UPDATE);
    ASSERT_EQ(AwaitBox("Customer record updated"),
              "Customer record updated successfully on remote system");
    // 250 + 25 - 5 = 270, with both amounts emptied so that a second update would not apply them
    // again.
    EXPECT_EQ(Text(ID_BALANCE, hwnd2), "270");
    EXPECT_EQ(Text(ID_CREDIT, hwnd2), "");
    EXPECT_EQ(Text(ID_DEBIT, hwnd2), "");

    Choose(hwnd2, IDM_DELETE);
    ASSERT_EQ(AwaitBox("Customer record deleted"),
              "Customer record deleted successfully from remote system");
    for (const auto& [id, text] : AllFields(hwnd2)) EXPECT_EQ(text, "") << "field " << id;
    EXPECT_EQ(RecordCommandsEnabled(hwnd2), (std::vector<bool>{false, false, false}));

    // The delete emptied the surname, so it is typed again; the record is gone and the read must
    // be refused.
    TypeFields(hwnd2, {{ID_SURNAME, "Quatermain"}});
    Choose(hwnd2, IDM_READ);
    std::string refusal = AwaitBox("Customer record could not be read on remote system.\n");
    // The server's own wording is left open; it only has to follow the fixed words.
    EXPECT_GT(refusal.size(), strlen("Customer record could not be read on remote system.\n"))
        << "the server's response is missing";
    EXPECT_EQ(Text(ID_FIRST_NAME, hwnd2), "");
    EXPECT_EQ(RecordCommandsEnabled(hwnd2), (std::vector<bool>{false, false, false}));
}

/* Two dialogs on one record: the one whose balance another changed since
 * it read is refused through the update's own failure text and keeps what
 * it shows; read again, its update goes through. */
TEST_F(Road, AnUpdateFromAStaleDialogIsRefusedUntilItReadsAgain) {
    TypeFields(hwnd, {{ID_SURNAME, "Stale"},
                      {ID_FIRST_NAME, "Ann"},
                      {ID_ADDRESS1, "1 Mill Lane"},
                      {ID_BALANCE, "100"}});
    Choose(hwnd, IDM_CREATE);
    ASSERT_EQ(AwaitBox("Customer record created"),
              "Customer record created successfully on remote system");
    HWND hwnd2 = OpenDialog();
    TypeFields(hwnd2, {{ID_SURNAME, "Stale"}});
    Choose(hwnd2, IDM_READ);
    // The second dialog must hold 100 before the first one updates; read later it would get 110
    // and not be stale.
    ASSERT_TRUE(AwaitText(ID_BALANCE, hwnd2, "100"));

    // The stored balance becomes 100 + 10 = 110, while the second dialog goes on showing 100.
    TypeFields(hwnd, {{ID_CREDIT, "10"}});
    Choose(hwnd, IDM_UPDATE);
    ASSERT_EQ(AwaitBox("Customer record updated"),
              "Customer record updated successfully on remote system");
    TypeFields(hwnd2, {{ID_CREDIT, "20"}});
    Choose(hwnd2, IDM_UPDATE);
    EXPECT_EQ(AwaitBox("Customer record could not be updated"),
              "Customer record could not be updated on remote system.\n"
              "Another user changed the record; read it again");
    EXPECT_EQ(Text(ID_BALANCE, hwnd2), "100") << "a refusal changes nothing in the dialog";
    EXPECT_EQ(Text(ID_CREDIT, hwnd2), "20");

    Choose(hwnd2, IDM_READ);
    ASSERT_TRUE(AwaitText(ID_BALANCE, hwnd2, "110")) << "the first dialog's change was kept";
    TypeFields(hwnd2, {{ID_CREDIT, "20"}});
    Choose(hwnd2, IDM_UPDATE);
    ASSERT_EQ(AwaitBox("Customer record updated"),
              "Customer record updated successfully on remote system");
    // 110 + 20 = 130: both changes count, each once.
    EXPECT_EQ(Text(ID_BALANCE, hwnd2), "130");
}

TEST_F(Road, EachServerProgramKeepsItsOwnRecords) {
    bool fShown = false;
    // Set before the keystroke, since the server dialog is answered from this callback as it comes
    // up.
    pmtest::OnShown("Transaction server", [&](HWND hwndSrv) {
        fShown = true;
        ClickButton(WinWindowFromID(hwndSrv, ID_SRV_DB2));
        ClickButton(WinWindowFromID(hwndSrv, ID_SRV_OK));
    });
    pmtest::AltKey(hwnd, 's'); /* "~Server " on the action bar */
    pmtest::WaitIdle();
    // Removes the callback, which refers to the local fShown and could otherwise answer the server
    // dialog opened further down as well.
    pmtest::OnShown({}, nullptr);
    ASSERT_TRUE(fShown);
    // The choice is stored with this dialog window, so it does not carry over to hwndVsam, opened
    // below.
    ASSERT_EQ(WinQueryWindowULong(hwnd, QWL_USER), 6u);
    TypeFields(hwnd, {{ID_SURNAME, "Dbtwo"},
                      {ID_FIRST_NAME, "Ada"},
                      {ID_ADDRESS1, "2 Low Rd"},
                      {ID_BALANCE, "12"}});
    Choose(hwnd, IDM_CREATE);
    ASSERT_EQ(AwaitBox("Customer record created"),
              "Customer record created successfully on remote system");
    ASSERT_EQ(qorscript::ProgramName(qorscript::Requests().back()), "VUDODER");

    HWND hwndVsam = OpenDialog();
    TypeFields(hwndVsam, {{ID_SURNAME, "Dbtwo"}});
    Choose(hwndVsam, IDM_READ);
    // A dialog with no choice made uses ZURURAVI, and that program must not find the record
    // VUDODER stored.
    EXPECT_NE(AwaitBox("Customer record could not be read on remote system.\n"), "");
    EXPECT_EQ(qorscript::ProgramName(qorscript::Requests().back()), "ZURURAVI");

    // Only the server changes; the surname typed earlier is still in the field, as a refused read
    // leaves the dialog alone, so the same read now finds the record.
    ASSERT_TRUE(WithServerDialog(
        [&](HWND hwndSrv) {
            ClickButton(WinWindowFromID(hwndSrv, ID_SRV_DB2));
            ClickButton(WinWindowFromID(hwndSrv, ID_SRV_OK));
        },
        hwndVsam));
    Choose(hwndVsam, IDM_READ);
    EXPECT_TRUE(AwaitText(ID_FIRST_NAME, hwndVsam, "Ada"));
    EXPECT_EQ(Text(ID_BALANCE, hwndVsam), "12");
}

}  // namespace
