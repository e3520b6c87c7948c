/*
 * pelmicapp.h — a fixture that brings pelmic up in the test process with its
 * real start-up (main window, icons, hook, first customer record dialog) and
 * tears it down after each test, so that window tests drive the program
 * through the real window layer and its input road.
 */
#ifndef TESTS_SHELL_PELMICAPP_H
#define TESTS_SHELL_PELMICAPP_H

#include "custrecord/custrecord.h"
#include "infodlg/infodlg.h"
#include "pm/testing/pmtest.h"
#include "shell/pelmic.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#define CUSTRECORD_TITLE "OS/2 PM Client - Customer Record"

class PelmicApp : public ::testing::Test {
protected:
    void SetUp() override {
        testenv::UseFreshHome();
        std::string dir = testenv::MakeTempDir("pelmic-app");
        ASSERT_EQ(chdir(dir.c_str()), 0);
        char szName[] = "pelmic";
        char* argv[] = {szName, nullptr};
        ASSERT_TRUE(PelmicStart(1, argv, &hmq));
        /* The driver joins the program's own anchor block and queue. */
        ASSERT_NE(pmtest::Start(), NULLHANDLE);
        pmtest::RecordBoxes(TRUE);
        ASSERT_TRUE(pmtest::WaitIdle());
        pmtest::TakeBoxes();
    }

    void TearDown() override {
        PelmicEnd(hmq);
        pmtest::ResetQuit();
        EXPECT_EQ(sCustRecordDlgCount, 0) << "every dialog is gone after tear-down";
        for (const _ICON_POSN& slot : CustRecordIcons) EXPECT_EQ(slot.hwndIcon, NULLHANDLE);
    }

    static std::vector<HWND> CustRecordDlgs() { return pmtest::TopLevelWindows(CUSTRECORD_TITLE); }

    /* Every customer record dialog, on the desktop or parked. */
    static std::vector<HWND> AllCustRecordDlgs() {
        std::vector<HWND> all = CustRecordDlgs();
        for (const _ICON_POSN& slot : CustRecordIcons)
            if (slot.hwndIcon != NULLHANDLE) all.push_back(slot.hwndIcon);
        return all;
    }

    /* Opens one more customer record dialog the user's way and returns it. */
    static HWND OpenCustRecordByIcon() {
        std::vector<HWND> before = CustRecordDlgs();
        pmtest::DoubleClick(hwndCustomerRecordIcon);
        pmtest::WaitIdle();
        for (HWND hwnd : CustRecordDlgs()) {
            bool fNew = true;
            for (HWND old : before) fNew = fNew && old != hwnd;
            if (fNew) return hwnd;
        }
        return NULLHANDLE;
    }

    static SHORT SlotOf(HWND hwnd) {
        for (SHORT i = 0; i < MAX_CUST_RECORD_DLGS; i++)
            if (CustRecordIcons[i].hwndIcon == hwnd) return i;
        return -1;
    }

    /* Minimises a dialog the user's way and waits until it is parked. */
    static SHORT Minimize(HWND hwndDlg) {
        pmtest::MinimizeNative(hwndDlg);
        pmtest::RunUntil([&] { return SlotOf(hwndDlg) >= 0; }, 3000);
        pmtest::WaitIdle();
        return SlotOf(hwndDlg);
    }

    HMQ hmq = NULLHANDLE;
};

#endif
