/*
 * recordtest.h — the fixture of the record tests: a customer record dialog
 * on the offscreen window layer, message boxes recorded and answered, and
 * the scripted library between the client and the real one.
 */
#ifndef TESTS_RECORDS_RECORDTEST_H
#define TESTS_RECORDS_RECORDTEST_H

#include "custrecord/custrecord.h"
#include "pm/testing/pmtest.h"
#include "commarea/commarea.h"
#include "shell/pelmic.h"
#include "tests/support/testenv.h"
#include "tests/support/qorscript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace recordtest {

/* A field id and the text it is given before the command. */
using FieldTexts = std::vector<std::pair<USHORT, std::string>>;

/* The nine record fields. */
inline const std::vector<USHORT>& RecordFieldIds() {
    static const std::vector<USHORT> ids = {ID_SURNAME,  ID_FIRST_NAME, ID_ADDRESS1,
                                            ID_ADDRESS2, ID_ADDRESS3,   ID_ACCOUNT_NO,
                                            ID_CREDIT,   ID_DEBIT,      ID_BALANCE};
    return ids;
}

/* Names a parameterised case after its name field. */
struct CaseName {
    template <class T> std::string operator()(const ::testing::TestParamInfo<T>& tpi) const {
        return tpi.param.name;
    }
};

/* Exactly one message box was shown: this text and caption and style, the
 * desktop as parent, hwndOwner as owner, window id 0. */
inline void ExpectOneBox(const std::vector<pmtest::Box>& boxes, const std::string& text,
                         const std::string& caption, ULONG flStyle, HWND hwndOwner) {
    ASSERT_EQ(boxes.size(), 1u) << (boxes.empty() ? "no box" : boxes[1].text);
    EXPECT_EQ(boxes[0].text, text);
    EXPECT_EQ(boxes[0].caption, caption);
    EXPECT_EQ(boxes[0].flStyle, flStyle);
    EXPECT_EQ(boxes[0].hwndParent, HWND_DESKTOP);
    EXPECT_EQ(boxes[0].hwndOwner, hwndOwner);
    EXPECT_EQ(boxes[0].idWindow, 0u);
}

/* Bytes from pieces: text and counted fills. */
inline std::string Fill(size_t n, char ch = '\0') { return std::string(n, ch); }

/* Clicks a button near its left edge, where a radio button's indicator is. */
inline void ClickButton(HWND hwndButton) {
    RECTL rcl;
    WinQueryWindowRect(hwndButton, &rcl);
    pmtest::Click(hwndButton, 1, 4, (rcl.yTop - rcl.yBottom) / 2);
    pmtest::WaitIdle();
}

class RecordDialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        PmSetProgramResources(&pmresPelmic);
        habMainThread = pmtest::Start();
        ASSERT_NE(habMainThread, NULLHANDLE);
    }

    static void TearDownTestSuite() {
        pmtest::OnShown({}, nullptr);
        pmtest::WaitIdle();
    }

    void SetUp() override {
        testenv::UseFreshHome();
        qorscript::Reset();
        pmtest::RecordBoxes(TRUE);
        pmtest::OnBox(nullptr);
        pmtest::ScriptBoxAnswers({});
        hwnd = OpenDialog();
        ASSERT_NE(hwnd, NULLHANDLE);
        pmtest::TakeBoxes();
    }

    void TearDown() override {
        pmtest::OnShown({}, nullptr);
        for (HWND h : opened)
            if (WinIsWindow(habMainThread, h)) WinDestroyWindow(h);
        pmtest::WaitIdle();
        pmtest::OnBox(nullptr);
        pmtest::TakeBoxes();
        qorscript::Reset();
    }

    /* One more customer record dialog, as the main window opens them. */
    HWND OpenDialog() {
        HWND h = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, CustRecordDlgProc, NULLHANDLE,
                            DLG_CUSTRECORD, nullptr);
        if (h) opened.push_back(h);
        pmtest::WaitIdle();
        return h;
    }

    HWND Field(USHORT id, HWND hwndDlg = NULLHANDLE) const {
        return WinWindowFromID(hwndDlg ? hwndDlg : hwnd, id);
    }

    std::string Text(USHORT id, HWND hwndDlg = NULLHANDLE) const {
        return pmtest::Text(Field(id, hwndDlg));
    }

    /* Sets fields as the program does (not typed: tests of typing use pmtest). */
    void SetFields(const FieldTexts& fields, HWND hwndDlg = NULLHANDLE) {
        for (const auto& [id, text] : fields) WinSetWindowText(Field(id, hwndDlg), text.c_str());
    }

    FieldTexts AllFields(HWND hwndDlg = NULLHANDLE) const {
        FieldTexts texts;
        for (USHORT id : RecordFieldIds()) texts.push_back({id, Text(id, hwndDlg)});
        return texts;
    }

    /* A command as the menu sends it; returns when the command (and any
     * message box it showed) is done. */
    void Command(USHORT idCommand, HWND hwndDlg = NULLHANDLE) {
        WinSendMsg(hwndDlg ? hwndDlg : hwnd, WM_COMMAND, MPFROMSHORT(idCommand),
                   MPFROM2SHORT(CMDSRC_MENU, FALSE));
        pmtest::WaitIdle();
    }

    /* "~Update", "~Delete" and "Auto update" enabled, as a triple. */
    std::vector<bool> RecordCommandsEnabled(HWND hwndDlg = NULLHANDLE) const {
        HWND h = hwndDlg ? hwndDlg : hwnd;
        return {(pmtest::MenuItemAttr(h, IDM_UPDATE) & MIA_DISABLED) == 0,
                (pmtest::MenuItemAttr(h, IDM_DELETE) & MIA_DISABLED) == 0,
                pmtest::IsEnabled(WinWindowFromID(h, ID_AUTO_UPDATE_BUTTON)) != FALSE};
    }

    /* Opens the server selection dialog with the menu command and runs
     * inside(hwndSrv) while it is up; inside must end it. FALSE when it never
     * appeared. */
    bool WithServerDialog(const std::function<void(HWND)>& inside, HWND hwndDlg = NULLHANDLE) {
        bool fShown = false;
        pmtest::OnShown("Transaction server", [&](HWND hwndSrv) {
            fShown = true;
            inside(hwndSrv);
        });
        Command(IDM_SERVER, hwndDlg);
        pmtest::OnShown({}, nullptr);
        return fShown;
    }

    /* Makes a read request for surname and answers it with reply, so the
     * dialog shows a record. */
    void ShowRecord(const _COMMAREA& reply, const std::string& surname = "SMITH") {
        SetFields({{ID_SURNAME, surname}});
        Command(IDM_READ);
        auto requests = qorscript::Requests();
        ASSERT_FALSE(requests.empty());
        ASSERT_TRUE(qorscript::Deliver(requests.back(), reply));
        pmtest::WaitIdle();
    }

    HWND hwnd = NULLHANDLE;
    std::vector<HWND> opened;
};

/* A reply record: '0' verdict and the given fields; the balance in host order. */
inline _COMMAREA MakeReply(const std::string& accountNo, const std::string& surname,
                           const std::string& firstName, const std::string& address, SHORT sBalance,
                           char chVerdict = '0') {
    _COMMAREA reply;
    memset(&reply, 0, sizeof reply);
    reply.chServerState = '2';
    reply.chReturnValue = chVerdict;
    memcpy(reply.szAccountNo, accountNo.data(),
           std::min(accountNo.size(), sizeof reply.szAccountNo));
    memcpy(reply.szSurname, surname.data(), std::min(surname.size(), sizeof reply.szSurname));
    memcpy(reply.szFirstName, firstName.data(),
           std::min(firstName.size(), sizeof reply.szFirstName));
    memset(reply.szAddress, ' ', sizeof reply.szAddress);
    memcpy(reply.szAddress, address.data(), std::min(address.size(), sizeof reply.szAddress));
    unsigned char* pb = reinterpret_cast<unsigned char*>(&reply.sBalance);
    pb[0] = (unsigned char)(((USHORT)sBalance) >> 8);
    pb[1] = (unsigned char)(((USHORT)sBalance) & 0xFF);
    return reply;
}

}  // namespace recordtest

#endif /* TESTS_RECORDS_RECORDTEST_H */
