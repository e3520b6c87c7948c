// How velmsrv's listings write one value in each format: CSV that a
// spreadsheet takes as text and never runs, JSON and text that hold any
// byte on one line.
#include "server/cells.h"

#include <gtest/gtest.h>

namespace {

TEST(Cells, CsvIsUtf8WithoutFormulasOrControlBytes) {
    struct Case {
        std::string in, csv;
    };
    // clang-format off
    const Case cases[] = {
        {"", ""},
        {"SMITH", "SMITH"},
        {"3 Low Rd", "3 Low Rd"},
        {"Leeds, \"West\"", "\"Leeds, \"\"West\"\"\""},
        {"M\xFCller", "M\xC3\xBCller"},
        {"\xA0\xFF", "\xC2\xA0\xC3\xBF"},
        {"=SUM(A1:A9)", "'=SUM(A1:A9)"},
        {"+44 113", "'+44 113"},
        {"-2+3", "'-2+3"},
        {"@SUM(1)", "'@SUM(1)"},
        {"\tTAB", "'\\x09TAB"},
        {"\rCR", "'\\x0DCR"},
        {"=1,2", "\"'=1,2\""},
        {"a=b", "a=b"},
        {"two\r\nlines", "two\\x0D\\x0Alines"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"del\x7F c1\x85", "del\\x7F c1\\x85"},
        {"back\\slash", "back\\x5Cslash"},
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(velmsrv::CsvCell(c.in), c.csv) << c.in;
}

TEST(Cells, TextAndJsonEscapeEveryByteOutsidePrintableAscii) {
    struct Case {
        std::string in, text, json;
    };
    // clang-format off
    const Case cases[] = {
        {"TAYLOR", "\"TAYLOR\"", "\"TAYLOR\""},
        {"O'NEIL\x01", "\"O'NEIL\\x01\"", "\"O'NEIL\\u0001\""},
        {"M\xFCller", "\"M\\xFCller\"", "\"M\\u00fcller\""},
        {"a\"b\\c", "\"a\\x22b\\x5Cc\"", "\"a\\u0022b\\u005cc\""},
        {"=SUM(1)", "\"=SUM(1)\"", "\"=SUM(1)\""},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(velmsrv::TextCell(c.in), c.text) << c.in;
        EXPECT_EQ(velmsrv::JsonString(c.in), c.json) << c.in;
    }
}

}  // namespace
