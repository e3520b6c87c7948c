/*
 * trace_test.cpp — the trace log: the date line, the four-line entry, the
 * switch, appending, and a trace file that cannot be opened.
 */
#include "shell/pelmic.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

struct DateCase {
    struct tm tmWhen;
    const char* pszExpected;
};

// Converts a calendar date to the offsets struct tm uses: Tm(2022, 1, 5, 3, ...) stores tm_year
// 122 and tm_mon 0. The weekday is not worked out from the date, so each case must pass the
// matching one, counted from Sunday as 0.
struct tm Tm(int year, int mon, int mday, int wday, int hour, int min, int sec) {
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = mon - 1;
    t.tm_mday = mday;
    t.tm_wday = wday;
    t.tm_hour = hour;
    t.tm_min = min;
    t.tm_sec = sec;
    return t;
}

TEST(TraceDate, DayOfMonthHasALeadingZeroAndNamesAreEnglish) {
    // clang-format off
    const DateCase cases[] = {
        {Tm(2022, 1, 5, 3, 9, 7, 3), "Wed Jan 05 09:07:03 2022"},
        {Tm(1999, 12, 31, 5, 23, 59, 59), "Fri Dec 31 23:59:59 1999"},
        {Tm(2000, 2, 29, 2, 0, 0, 0), "Tue Feb 29 00:00:00 2000"},
        {Tm(2024, 7, 1, 1, 12, 30, 9), "Mon Jul 01 12:30:09 2024"},
        {Tm(2023, 9, 10, 0, 18, 5, 45), "Sun Sep 10 18:05:45 2023"},
    };
    // clang-format on
    for (const DateCase& c : cases) {
        CHAR szDate[TRACE_DATE_SIZE];
        FormatTraceDate(&c.tmWhen, szDate);
        EXPECT_STREQ(szDate, c.pszExpected);
        // The width is fixed whatever the date: 3+1+3+1+2+1+8+1+4 characters, the last four being
        // the year.
        EXPECT_EQ(strlen(szDate), 24u);
    }
}

TEST(TraceDate, FieldsOutOfRangeStayWithinTheLine) {
    struct tm t = Tm(2022, 13, 99, 9, 99, 99, 99);
    t.tm_mon = 12;
    CHAR szDate[TRACE_DATE_SIZE];
    FormatTraceDate(&t, szDate);
    EXPECT_STREQ(szDate, "??? ??? 99 99:99:99 2022");
}

std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Uses the same FormatTraceDate as the log, so comparing with it checks only the time; the layout
// is checked by the TraceDate tests.
std::string DateNow() {
    time_t t = time(nullptr);
    struct tm tmNow;
    localtime_r(&t, &tmNow);
    CHAR szDate[TRACE_DATE_SIZE];
    FormatTraceDate(&tmNow, szDate);
    return szDate;
}

/* Runs each test in a fresh current directory, as the trace file is a
 * relative name. */
class TraceFile : public ::testing::Test {
protected:
    // A failed ASSERT returns from SetUp at once, so tracing is turned on only after the directory
    // change has worked.
    void SetUp() override {
        ASSERT_NE(getcwd(szOldDir, sizeof(szOldDir)), nullptr);
        dir = testenv::MakeTempDir("pelmic-trace");
        ASSERT_EQ(chdir(dir.c_str()), 0);
        fTraceEnabled = 1;
    }
    // The switch goes off first, because a failed chdir check returns and would skip anything
    // after it.
    void TearDown() override {
        fTraceEnabled = 0;
        ASSERT_EQ(chdir(szOldDir), 0);
    }
    std::string dir;
    char szOldDir[PATH_MAX];
};

TEST_F(TraceFile, TracingOffCreatesNoFile) {
    fTraceEnabled = 0;
    TRACE("not written");
    EXPECT_FALSE(Exists(TRACE_FILE_NAME));
}

TEST_F(TraceFile, TwoEntriesAreEightLinesInTheFixedFormat) {
    const std::string before = DateNow();
    // Each TRACE must stay on the line directly below its __LINE__ + 1, or the expected line
    // number no longer matches.
    const int iLine1 = __LINE__ + 1;
    TRACE("First message");
    const int iLine2 = __LINE__ + 1;
    TRACE("Second message");
    const std::string after = DateNow();

    std::vector<std::string> lines = ReadLines(TRACE_FILE_NAME);
    ASSERT_EQ(lines.size(), 8u);
    const int aiLine[2] = {iLine1, iLine2};
    const char* apszMessage[2] = {"First message", "Second message"};
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(lines[4 * i], "");
        EXPECT_EQ(lines[4 * i + 1],
                  "File is trace_test.cpp  Line number is " + std::to_string(aiLine[i]) + ".");
        const std::string& date = lines[4 * i + 2];
        // The second may change while the entries are written, so the date taken before and the
        // one taken after are both accepted.
        EXPECT_TRUE(date == before || date == after) << date;
        EXPECT_EQ(lines[4 * i + 3], apszMessage[i]);
    }
    // getline gives the same eight lines with or without a final newline, so the raw text is
    // needed to check it.
    EXPECT_EQ(ReadAll(TRACE_FILE_NAME).back(), '\n');
}

TEST_F(TraceFile, EntriesAreAppendedToWhatIsThere) {
    {
        // The inner block closes the stream, so the text is in the file before TRACE appends to
        // it.
        std::ofstream out(TRACE_FILE_NAME);
        out << "earlier run\n";
    }
    TRACE("Later run");
    std::vector<std::string> lines = ReadLines(TRACE_FILE_NAME);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "earlier run");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[4], "Later run");
}

TEST_F(TraceFile, AFileThatCannotBeOpenedLosesTheEntryAndFreesTheSemaphore) {
    // A directory under the trace file's name makes opening it for writing fail, whatever the
    // user's permissions.
    ASSERT_EQ(mkdir(TRACE_FILE_NAME, 0700), 0);
    TRACE("lost");
    TRACE("lost as well");
    struct stat st;
    ASSERT_EQ(stat(TRACE_FILE_NAME, &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(hsemTrace, 0u);

    /* Once the file can be written again, tracing goes on. */
    ASSERT_EQ(rmdir(TRACE_FILE_NAME), 0);
    TRACE("written");
    std::vector<std::string> lines = ReadLines(TRACE_FILE_NAME);
    // Four lines mean that neither lost entry was held back and written later.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3], "written");
}

}  // namespace
