// The program name the client writes for each ServerType, byte by byte, and
// the server program that name reaches.
#include "programs/names.h"
#include "remote/server.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(ProgramName, EachServerTypeWritesItsNameAndReachesItsProgram) {
    struct Case {
        SHORT ServerType;
        // Nine bytes because a C++ string literal needs room for its terminator; only the first 8
        // are compared.
        const char bytes[9];
        // Index of the server program found by that name, or -1 when none has it.
        int program;
    };
    // clang-format off
    const Case cases[] = {
        {0, "ZURURAVI", 0},
        {5, {'V', 'E', 'L', 'M', 'N', 'T', 0, 0}, 5},
        {6, {'V', 'U', 'D', 'O', 'D', 'E', 'R', 0}, 6},
        {11, {'V', 'E', 'L', 'M', 'N', 'D', 'B', 0}, 11},
        {12, {}, -1},
        {100, {}, -1},
        {-1, {}, -1},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Zeroed first, since a type without a program is expected to end with eight zero bytes.
        char ach[8] = {};
        SetProgramName(c.ServerType, ach);
        EXPECT_EQ(std::memcmp(ach, c.bytes, 8), 0) << c.ServerType << ": " << std::string(ach, 8);
        EXPECT_EQ(programs::FindProgram(ach), c.program) << c.ServerType;
    }
    for (SHORT s = 0; s < SERVER_TYPE_COUNT; ++s) {
        char ach[8] = {};
        SetProgramName(s, ach);
        EXPECT_EQ(programs::FindProgram(ach), s) << "client and server programs agree on " << s;
    }
}

// Type 0 has a name of the full 8 characters, so a terminator written after it would land on the
// guard byte ach[9].
TEST(ProgramName, WritesNothingPastTheField) {
    char ach[10];
    std::memset(ach, 'x', sizeof ach);
    SetProgramName(0, ach + 1);
    EXPECT_EQ(ach[0], 'x');
    EXPECT_EQ(ach[9], 'x');
}

}  // namespace
