/*
 * autotest.h — the fixture of the auto-update tests: a customer record
 * dialog as the owner, an auto-update dialog loaded over it, message boxes
 * recorded and answered, the scripted library in front of the real one, and
 * a reference of the process's random sequence to check the lists against.
 */
#ifndef TESTS_AUTOUPDATE_AUTOTEST_H
#define TESTS_AUTOUPDATE_AUTOTEST_H

#include "autoupdate/autoupdate.h"
#include "custrecord/custrecord.h"
#include "pm/testing/pmtest.h"
#include "commarea/commarea.h"
#include "shell/pelmic.h"
#include "tests/support/testenv.h"
#include "tests/support/qorscript.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace autotest {

/* One generated transaction. */
struct Amounts {
    int credit;
    int debit;
};

/* The transactions of dialog number iDialog (0: the first of a run), computed
 * from the rule of the sequence independently of the client. */
inline std::vector<Amounts> ReferenceTransactions(int iDialog) {
    uint32_t state = 1;
    auto draw = [&state]() {
        state = state * 214013u + 2531011u;
        int raw = (int)((state >> 16) & 0x7FFF);
        return raw > 9999 ? raw / 1000 : raw > 999 ? raw / 100 : raw > 99 ? raw / 10 : raw;
    };
    for (int i = 0; i < iDialog * 2 * AUTO_TRANSACTION_COUNT; ++i) draw();
    std::vector<Amounts> list;
    for (int i = 0; i < AUTO_TRANSACTION_COUNT; ++i) {
        int credit = draw();
        list.push_back({credit, draw()});
    }
    return list;
}

/* A line of width blanks with texts placed at their positions. */
inline std::string Line(size_t width, const std::vector<std::pair<size_t, std::string>>& items) {
    std::string line(width, ' ');
    for (const auto& [pos, text] : items) line.replace(pos, text.size(), text);
    return line;
}

/* The entry of a transaction, unconfirmed, or confirmed with its balance. */
inline std::string Entry(int n, const Amounts& a) {
    return Line(
        AUTO_ENTRY_LENGTH,
        {{0, std::to_string(n)}, {6, std::to_string(a.credit)}, {12, std::to_string(a.debit)}});
}

inline std::string ConfirmedEntry(int n, const Amounts& a, int balance) {
    std::string entry = Entry(n, a);
    std::string text = std::to_string(balance);
    entry.replace(18, text.size(), text);
    entry.replace(28, 3, "Yes");
    return entry;
}

/* The two bytes of a request's balance as a signed number. */
inline int SentBalance(const qorscript::Call& call) {
    const unsigned char* pb = reinterpret_cast<const unsigned char*>(&call.CommArea.sBalance);
    return (int16_t)(uint16_t)(pb[0] << 8 | pb[1]);
}

/* The one box a step should have shown: an error box with its text and
 * title, owned by hwndOwner, on the desktop. */
inline void ExpectOneErrorBox(const std::string& text, const std::string& caption, HWND hwndOwner) {
    std::vector<pmtest::Box> boxes = pmtest::TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u) << text;
    EXPECT_EQ(boxes[0].text, text);
    EXPECT_EQ(boxes[0].caption, caption);
    EXPECT_EQ(boxes[0].flStyle, 0x4047u);
    EXPECT_EQ(boxes[0].hwndOwner, hwndOwner);
    EXPECT_EQ(boxes[0].hwndParent, HWND_DESKTOP);
    EXPECT_EQ(boxes[0].idWindow, 0u);
}

class AutoUpdateTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        PmSetProgramResources(&pmresPelmic);
        habMainThread = pmtest::Start();
        ASSERT_NE(habMainThread, NULLHANDLE);
    }

    void SetUp() override {
        testenv::UseFreshHome();
        qorscript::Reset();
        AutoRestartSequence();
        AutoFailStateAllocations(0);
        pmtest::RecordBoxes(TRUE);
        pmtest::OnBox(nullptr);
        pmtest::ScriptBoxAnswers({});
        hwndOwner = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, CustRecordDlgProc, NULLHANDLE,
                               DLG_CUSTRECORD, nullptr);
        ASSERT_NE(hwndOwner, NULLHANDLE);
        pmtest::WaitIdle();
        pmtest::TakeBoxes();
    }

    void TearDown() override {
        for (HWND h : opened)
            if (WinIsWindow(habMainThread, h)) WinDestroyWindow(h);
        if (WinIsWindow(habMainThread, hwndOwner)) WinDestroyWindow(hwndOwner);
        pmtest::WaitIdle();
        pmtest::TakeBoxes();
        qorscript::Reset();
    }

    /* The owner's record fields, set as the program sets them. */
    void SetOwnerFields(const std::vector<std::pair<USHORT, std::string>>& fields) {
        for (const auto& [id, text] : fields)
            WinSetWindowText(WinWindowFromID(hwndOwner, id), text.c_str());
    }

    /* An auto-update dialog over the owner; the same template and procedure as
     * the modal one the owner's button runs, loaded so the test keeps control. */
    HWND OpenAutoUpdate() {
        HWND h = WinLoadDlg(HWND_DESKTOP, hwndOwner, AutoUpdateDlgProc, NULLHANDLE, DLG_AUTOUPDATE,
                            nullptr);
        pmtest::WaitIdle();
        if (h && WinIsWindow(habMainThread, h)) opened.push_back(h);
        hwndAuto = h;
        return h;
    }

    HWND Control(USHORT id) const { return WinWindowFromID(hwndAuto, id); }
    HWND ListBox() const { return Control(ID_AUTO_LISTBOX); }

    _AUTO_UPDATE_STATE* State() const {
        return (_AUTO_UPDATE_STATE*)WinQueryWindowPtr(hwndAuto, QWL_USER);
    }

    std::string EntryText(int i) const {
        char sz[200] = "";
        WinSendMsg(ListBox(), LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof sz), MPFROMP(sz));
        return sz;
    }

    ULONG EntryHandle(int i) const {
        return ULONGFROMMR(WinSendMsg(ListBox(), LM_QUERYITEMHANDLE, MPFROMSHORT(i), MPVOID));
    }

    LONG TopIndex() const {
        return LONGFROMMR(WinSendMsg(ListBox(), LM_QUERYTOPINDEX, MPVOID, MPVOID));
    }

    std::string OwnerText(USHORT id) const { return pmtest::Text(WinWindowFromID(hwndOwner, id)); }

    /* Start, Stop, Cancel enabled, in that order. */
    std::vector<bool> Buttons() const {
        return {pmtest::IsEnabled(Control(ID_AUTO_START)) != FALSE,
                pmtest::IsEnabled(Control(ID_AUTO_STOP)) != FALSE,
                pmtest::IsEnabled(Control(ID_AUTO_CANCEL)) != FALSE};
    }

    /* Colours seen along the middle of visible row iVisible of the list:
     * pixels exactly of the expected background, pixels close to the
     * expected foreground. */
    struct RowColours {
        int background = 0;
        int foreground = 0;
    };

    LONG ItemHeight() const {
        return LONGFROMMR(
            WinSendMsg(hwndAuto, WM_MEASUREITEM, MPFROMSHORT(ID_AUTO_LISTBOX), MPVOID));
    }

    RowColours Row(int iVisible, ULONG rgbBack, ULONG rgbFore) const {
        RECTL rcl;
        WinQueryWindowRect(ListBox(), &rcl);
        LONG cyItem = ItemHeight();
        EXPECT_GT(cyItem, 0);
        int y = (int)(rcl.yTop - 2 - cyItem * iVisible - cyItem / 2);
        RowColours colours;
        for (int x = 4; x < rcl.xRight * 6 / 10; ++x) {
            ULONG rgb = pmtest::Pixel(ListBox(), x, y);
            if (rgb == rgbBack) colours.background++;
            if (Near(rgb, rgbFore)) colours.foreground++;
        }
        return colours;
    }

    static bool Near(ULONG a, ULONG b) {
        for (int shift : {0, 8, 16}) {
            int d = (int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF);
            if (d > 0x40 || d < -0x40) return false;
        }
        return true;
    }

    /* A button pressed the way the user presses it. */
    void Press(USHORT id) {
        pmtest::Click(Control(id));
        pmtest::WaitIdle();
    }

    HWND hwndOwner = NULLHANDLE;
    HWND hwndAuto = NULLHANDLE;
    std::vector<HWND> opened;
};

/* Button states as the run states name them: Start, Stop, Cancel. */
inline const std::vector<bool> kReady = {true, false, true};
inline const std::vector<bool> kRunning = {false, true, false};
inline const std::vector<bool> kStopped = {true, false, true};
inline const std::vector<bool> kFinished = {false, false, true};

/* The colours of the entries: unconfirmed black on yellow, confirmed white
 * on blue. */
inline const ULONG kYellow = 0xFFFF00, kBlack = 0x000000, kBlue = 0x0000FF, kWhite = 0xFFFFFF;

}  // namespace autotest

#endif /* TESTS_AUTOUPDATE_AUTOTEST_H */
