/*
 * startup_test.cpp — every start-up step fails cleanly, in a fresh process:
 * no display, and each step made to fail with PM_FAIL.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// exitCode is the probe's own exit status, or a negative value when there is none: -1 if the pipe
// could not be made, -2 if the process ended without exiting. 99 means the probe could not be
// executed.
struct ProbeRun {
    int exitCode;
    std::string err;
};

/* Runs the probe with env changes ("NAME=value" sets, "NAME" unsets). */
ProbeRun RunProbe(const std::vector<std::string>& env) {
    int pipefd[2];
    if (pipe(pipefd) != 0) return {-1, ""};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipefd[1], 2);
        close(pipefd[0]);
        // The changes are made after the fork, so they touch the child's environment and not the
        // test's. "DISPLAY=:87" splits at its first '=' into "DISPLAY" and ":87"; "PM_FAIL" has no
        // '=' and is removed.
        for (const std::string& e : env) {
            size_t eq = e.find('=');
            if (eq == std::string::npos)
                unsetenv(e.c_str());
            else
                setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        execl(PM_STARTUP_PROBE, PM_STARTUP_PROBE, nullptr);
        // Reached only if execl fails. _exit leaves without running the exit handlers copied from
        // the test process.
        _exit(99);
    }
    // The parent must give up its own write end, or the read below would wait for ever: end of
    // file comes only once no process holds that end open.
    close(pipefd[1]);
    std::string err;
    char buf[256];
    // The output is drained before waitpid, because a child that filled the pipe would block in
    // its write and not exit.
    for (ssize_t n; (n = read(pipefd[0], buf, sizeof buf)) > 0;) err.append(buf, size_t(n));
    close(pipefd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status)) return {-2, err};  // killed: Qt aborted
    return {WEXITSTATUS(status), err};
}

TEST(StartupTest, EachStepFailsCleanlyAndTheStepsAfterItDoNotRun) {
    struct Case {
        const char* name;
        std::vector<std::string> env;
        int failedStep;  // 0: all steps worked
        const char* why;
    } cases[] = {
        {"offscreen starts", {"QT_QPA_PLATFORM=offscreen", "PM_FAIL"}, 0, ""},
        {"no display", {"QT_QPA_PLATFORM=xcb", "DISPLAY", "PM_FAIL"}, 1, "DISPLAY is not set"},
        {"a display no one answers",
         {"QT_QPA_PLATFORM=xcb", "DISPLAY=:87", "PM_FAIL"},
         1,
         "no X server"},
        {"under Wayland the X display is used",
         {"QT_QPA_PLATFORM", "XDG_SESSION_TYPE=wayland", "WAYLAND_DISPLAY=wayland-87",
          "DISPLAY=:87", "PM_FAIL"},
         1,
         "no X server answers on DISPLAY :87"},
        {"Wayland alone says what it cannot do",
         {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY=wayland-87", "XDG_RUNTIME_DIR=/tmp",
          "PM_FAIL"},
         1,
         "window positions are left to the compositor"},
        {"and still tries Wayland",
         {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY=wayland-87", "XDG_RUNTIME_DIR=/tmp",
          "PM_FAIL"},
         1,
         "no Wayland compositor answers at /tmp/wayland-87"},
        {"WinInitialize", {"QT_QPA_PLATFORM=offscreen", "PM_FAIL=WinInitialize"}, 1, ""},
        {"WinCreateMsgQueue", {"QT_QPA_PLATFORM=offscreen", "PM_FAIL=WinCreateMsgQueue"}, 2, ""},
        {"WinRegisterClass", {"QT_QPA_PLATFORM=offscreen", "PM_FAIL=WinRegisterClass"}, 3, ""},
        {"WinCreateStdWindow", {"QT_QPA_PLATFORM=offscreen", "PM_FAIL=WinCreateStdWindow"}, 4, ""},
        {"a list names the step",
         {"QT_QPA_PLATFORM=offscreen", "PM_FAIL=Other|WinCreateMsgQueue"},
         2,
         ""},
    };
    for (const Case& c : cases) {
        ProbeRun run = RunProbe(c.env);
        EXPECT_EQ(run.exitCode, c.failedStep) << c.name << ": " << run.err;
        // The exit code says which step failed, and the text on stderr must also give the reason.
        EXPECT_NE(run.err.find(c.why), std::string::npos) << c.name << ": " << run.err;
    }
}

}  // namespace
