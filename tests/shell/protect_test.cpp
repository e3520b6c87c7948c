/*
 * protect_test.cpp — pelmic's memory stays out of core files: a process that
 * has set up its protection and then crashes leaves no core, and while a
 * password is set it is not dumpable at all (a core handed to a pipe is
 * stopped too).
 */
#include "shell/pelmic.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct ProtectCase {
    const char* name;
    const char* pszPassword; /* null: none set */
    int fDumpable;           /* PR_GET_DUMPABLE afterwards */
};

bool FolderHoldsACore(const std::string& dir) {
    DIR* pdir = opendir(dir.c_str());
    bool fCore = false;
    while (dirent* pent = pdir ? readdir(pdir) : nullptr)
        if (std::string(pent->d_name).rfind("core", 0) == 0) fCore = true;
    if (pdir) closedir(pdir);
    return fCore;
}

TEST(ProtectMemory, ACrashLeavesNoCoreAndAPasswordMakesTheProcessUndumpable) {
    // clang-format off
    const ProtectCase kCases[] = {{"no password", nullptr, 1}, {"password", "s3cret", 0}};
    // clang-format on
    for (const ProtectCase& c : kCases) {
        std::string dir = testenv::UseFreshHome();
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(2);
            struct rlimit rl;
            getrlimit(RLIMIT_CORE, &rl);
            rl.rlim_cur = rl.rlim_max; /* as a core would be allowed */
            setrlimit(RLIMIT_CORE, &rl);
            if (c.pszPassword)
                setenv("PELMIC_PASSWORD", c.pszPassword, 1);
            else
                unsetenv("PELMIC_PASSWORD");
            PelmicProtectMemory();
            getrlimit(RLIMIT_CORE, &rl);
            char achState[2] = {(char)('0' + prctl(PR_GET_DUMPABLE, 0, 0, 0, 0)),
                                (char)(rl.rlim_cur == 0 ? 'n' : 'y')};
            if (write(fds[1], achState, 2) != 2) _exit(3);
            signal(SIGQUIT, SIG_DFL);
            raise(SIGQUIT);
            _exit(4);
        }
        close(fds[1]);
        char achState[2] = {};
        ASSERT_EQ(read(fds[0], achState, 2), 2) << c.name;
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_EQ(achState[0], '0' + c.fDumpable) << c.name;
        EXPECT_EQ(achState[1], 'n') << c.name << ": core files are off";
        ASSERT_TRUE(WIFSIGNALED(status)) << c.name;
        EXPECT_FALSE(WCOREDUMP(status)) << c.name;
        EXPECT_FALSE(FolderHoldsACore(dir)) << c.name;
    }
}

}  // namespace
