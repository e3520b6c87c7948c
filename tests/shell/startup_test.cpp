/*
 * startup_test.cpp — the real pelmic binary, started as a child process:
 * its exit code, the trace switch, the one trace entry of each failing
 * start-up step, and what a start without a display says.
 */
#include "tests/support/testenv.h"
#include "tests/shell/pelmicrun.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

using pelmicrun::Entry;
using pelmicrun::Launch;
using pelmicrun::ReadTrace;
using pelmicrun::RunPelmic;
using pelmicrun::TraceExists;

namespace {

// Given as the value of DISPLAY and WAYLAND_DISPLAY by the tests that need a start without a
// display.
const char* const pszUnset = "\x01";

std::string FreshDir() { return testenv::MakeTempDir("pelmic-run"); }

// A malformed trace fails the test through EXPECT, since gtest's ASSERT cannot be used in a
// function that returns a value. The entries come back even then, so callers check the size before
// they index.
std::vector<Entry> Trace(const std::string& dir) {
    bool fOk = false;
    std::vector<Entry> entries = ReadTrace(dir, &fOk);
    EXPECT_TRUE(fOk) << "pelmic.trc is not a sequence of four-line entries";
    return entries;
}

// The exit codes run against the usual convention: 1 is a normal end here, and 0 is what the
// failing starts below give. No /t is passed, so no trace file may appear either.
TEST(Startup, ANormalRunEndsWithExitCodeOne) {
    /* A desktop logout (SIGTERM) or Ctrl+C (SIGINT) closes the main window. */
    for (int iSignal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(iSignal);
        std::string dir = FreshDir();
        Launch run;
        run.fCloseWhenUp = true;
        run.iSignal = iSignal;
        EXPECT_EQ(RunPelmic(dir, run).iExitCode, 1);
        EXPECT_FALSE(TraceExists(dir));
    }
}

struct FailCase {
    const char* pszStep;    /* PM_FAIL */
    const char* pszMessage; /* its one trace entry */
};

// PM_FAIL names the step that is to fail. Exactly one entry is expected, so a failure must neither
// be traced twice nor be followed by entries of later steps.
TEST(Startup, EachFailingStepEndsWithExitCodeZeroAndOneTraceEntry) {
    // clang-format off
    const FailCase cases[] = {
        {"WinInitialize", "WinInitialize failed"},
        {"WinCreateMsgQueue", "WinCreateMsgQueue failed"},
        {"WinRegisterClass", "WinRegisterClass failed"},
        {"WinCreateStdWindow", "WinCreateStdWindow failed"},
    };
    // clang-format on
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.pszStep);
        std::string dir = FreshDir();
        Launch run;
        run.args = {"/t"};
        run.env = {{"PM_FAIL", c.pszStep}};
        EXPECT_EQ(RunPelmic(dir, run).iExitCode, 0);
        std::vector<Entry> entries = Trace(dir);
        // Has to stop the test here, because entries[0] on an empty vector is undefined.
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].message, c.pszMessage);
        // rfind with position 0 is a starts-with check. The line number after the prefix is left
        // open, so edits to startup.cpp do not break the test.
        EXPECT_EQ(entries[0].fileLine.rfind("File is startup.cpp  Line number is ", 0), 0u)
            << entries[0].fileLine;
    }
}

struct SwitchCase {
    std::vector<std::string> args;
    bool fTraces;
};

// The first argument alone decides, and it must match whole: "/t" before "--help" still traces,
// "--help" before "/t" does not, and "/tt" is no match. The forced failure makes each run that
// gets as far as the windows end by itself with something to trace, so the trace file's existence
// shows whether the switch was on.
TEST(Startup, OnlySlashTAsTheWholeFirstArgumentTurnsTracingOn) {
    // clang-format off
    const SwitchCase cases[] = {
        {{}, false},
        {{"/t"}, true},
        {{"/T"}, true},
        {{"/t", "more"}, true},
        {{"/t", "--help"}, true},
        {{"--help", "/t"}, false},
        {{"more", "/t"}, false},
        {{"/tt"}, false},
        {{"/trace"}, false},
        {{"-t"}, false},
        {{"t"}, false},
        {{""}, false},
    };
    // clang-format on
    for (const SwitchCase& c : cases) {
        // Brackets keep the cases apart in a failure message: no arguments gives an empty text,
        // one empty argument gives "[]", and two give "[/t][more]".
        std::string shown;
        for (const std::string& a : c.args) shown += "[" + a + "]";
        SCOPED_TRACE(shown);
        std::string dir = FreshDir();
        Launch run;
        run.args = c.args;
        run.env = {{"PM_FAIL", "WinCreateMsgQueue"}};
        EXPECT_EQ(RunPelmic(dir, run).iExitCode, 0);
        EXPECT_EQ(TraceExists(dir), c.fTraces);
    }
}

TEST(Startup, HelpAndVersionPrintOnStandardOutputWithoutStartingTheWindows) {
    struct Case {
        const char* pszArg;
        std::string expected; /* the start of standard output */
    };
    // clang-format off
    const Case cases[] = {
        {"--help", "usage: pelmic [/t]\n"},
        {"--version", std::string("pelmic ") + PELMIC_VERSION + "\n"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszArg);
        std::string dir = FreshDir();
        Launch run;
        run.args = {c.pszArg};
        /* Without a display, starting the windows would fail and say so. */
        run.env = {
            {"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", pszUnset}, {"WAYLAND_DISPLAY", pszUnset}};
        pelmicrun::Result result = RunPelmic(dir, run);
        EXPECT_EQ(result.iExitCode, 0);
        EXPECT_EQ(result.stdoutText.rfind(c.expected, 0), 0u) << result.stdoutText;
        // Exit code 0 is also what a failed start gives, so the empty error output is what shows
        // that no start was tried.
        EXPECT_EQ(result.stderrText, "");
        EXPECT_FALSE(TraceExists(dir));
    }
}

// The two runs share a directory but fail at different steps, so the messages show both that the
// first entry survived and which came first.
TEST(Startup, ASecondRunAppendsItsEntriesAfterTheFirst) {
    std::string dir = FreshDir();
    Launch first;
    first.args = {"/t"};
    first.env = {{"PM_FAIL", "WinCreateMsgQueue"}};
    Launch second = first;
    second.env = {{"PM_FAIL", "WinInitialize"}};
    RunPelmic(dir, first);
    RunPelmic(dir, second);
    std::vector<Entry> entries = Trace(dir);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].message, "WinCreateMsgQueue failed");
    EXPECT_EQ(entries[1].message, "WinInitialize failed");
}

// A directory in the trace file's place cannot be opened for writing, even by root, whom file
// permissions would not stop.
TEST(Startup, ATraceFileThatCannotBeOpenedChangesNothingElse) {
    struct Case {
        const char* pszFail; /* null: a normal run */
        int iExitCode;
    };
    // clang-format off
    const Case cases[] = {{nullptr, 1}, {"WinCreateMsgQueue", 0}, {"WinCreateStdWindow", 0}};
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszFail ? c.pszFail : "normal run");
        std::string dir = FreshDir();
        ASSERT_EQ(mkdir((dir + "/pelmic.trc").c_str(), 0700), 0);
        Launch run;
        run.args = {"/t"};
        if (c.pszFail) run.env = {{"PM_FAIL", c.pszFail}};
        // Only the normal run has to be closed from outside; the others end at their failing step.
        run.fCloseWhenUp = c.pszFail == nullptr;
        EXPECT_EQ(RunPelmic(dir, run).iExitCode, c.iExitCode);
        struct stat st;
        ASSERT_EQ(stat((dir + "/pelmic.trc").c_str(), &st), 0);
        // Still a directory: the run has not replaced it with a file of its own.
        EXPECT_TRUE(S_ISDIR(st.st_mode));
    }
}

// PM_FAIL is not set here, so the failure is a real one, and WinInitialize is the step that meets
// it.
TEST(Startup, WithoutADisplayItSaysWhyAndTracesTheFailure) {
    std::string dir = FreshDir();
    Launch run;
    run.args = {"/t"};
    run.env = {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", pszUnset}, {"WAYLAND_DISPLAY", pszUnset}};
    pelmicrun::Result result = RunPelmic(dir, run);
    EXPECT_EQ(result.iExitCode, 0);
    EXPECT_NE(result.stderrText.find("pelmic: cannot start"), std::string::npos)
        << result.stderrText;
    std::vector<Entry> entries = Trace(dir);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "WinInitialize failed");
}

}  // namespace
