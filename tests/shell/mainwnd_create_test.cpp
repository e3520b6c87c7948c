/*
 * mainwnd_create_test.cpp — a main window whose icons cannot be loaded is
 * refused: its trace entry says which icon, and the first customer record
 * dialog has been opened all the same.
 */
#include "custrecord/custrecord.h"
#include "pm/testing/pmtest.h"
#include "resources/resources.h"
#include "shell/pelmic.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct MissingIconCase {
    ULONG idMissing;
    const char* pszTrace;
};

std::vector<std::string> TraceMessages() {
    std::ifstream in(TRACE_FILE_NAME);
    std::vector<std::string> lines, messages;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    for (size_t i = 3; i < lines.size(); i += 4) messages.push_back(lines[i]);
    return messages;
}

TEST(MainWindowCreate, AMissingIconRefusesTheWindowAfterOpeningTheFirstDialog) {
    // clang-format off
    const MissingIconCase cases[] = {
        {ICON_CUSTOMER_RECORD, "Loading customer record ICON failed"},
        {ICON_NETWORK_STATUS, "Loading network status ICON failed"},
        {ICON_USER_DETAILS, "Loading user details ICON failed"},
    };
    // clang-format on
    char szOldDir[PATH_MAX];
    ASSERT_NE(getcwd(szOldDir, sizeof(szOldDir)), nullptr);
    /* An anchor block and queue of this test's own, as start-up makes them,
     * and gone again at the end, so that later tests start afresh. */
    HAB hab = WinInitialize(0);
    ASSERT_NE(hab, NULLHANDLE);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    ASSERT_NE(hmq, NULLHANDLE);
    ASSERT_NE(pmtest::Start(), NULLHANDLE);
    habMainThread = hab;
    ASSERT_TRUE(WinRegisterClass(hab, "MAIN_WND_CLASS_NAME", MainWndProc, 0x18000004, 0));

    for (const MissingIconCase& c : cases) {
        SCOPED_TRACE(c.pszTrace);
        ASSERT_EQ(chdir(testenv::MakeTempDir("pelmic-create").c_str()), 0);
        std::vector<PMICONT> icons;
        for (const PMICONT& icon : aPelmicIcons)
            if (icon.id != c.idMissing) icons.push_back(icon);
        PMRESOURCES res = pmresPelmic;
        res.aIcon = icons.data();
        res.cIcon = icons.size();
        PmSetProgramResources(&res);

        fTraceEnabled = 1;
        ULONG flFrame = 0x083B;
        HWND hwndClient = NULLHANDLE;
        HWND hwndFrame = WinCreateStdWindow(HWND_DESKTOP, 0, &flFrame, "MAIN_WND_CLASS_NAME",
                                            "main", 0, NULLHANDLE, 50, &hwndClient);
        fTraceEnabled = 0;
        EXPECT_EQ(hwndFrame, NULLHANDLE);
        EXPECT_EQ(TraceMessages(), std::vector<std::string>{c.pszTrace});
        std::vector<HWND> dialogs = pmtest::TopLevelWindows("OS/2 PM Client - Customer Record");
        EXPECT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(sCustRecordDlgCount, 1);

        for (HWND hwnd : dialogs) WinDestroyWindow(hwnd);
        pmtest::WaitIdle();
        EXPECT_EQ(sCustRecordDlgCount, 0);
    }
    PmSetProgramResources(&pmresPelmic);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    habMainThread = NULLHANDLE;
    ASSERT_EQ(chdir(szOldDir), 0);
}

}  // namespace
