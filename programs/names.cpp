/*
 * Translates between a program's index and its name in the commarea's table, which a linear search
 * compares byte for byte.
 */
#include "programs/names.h"

#include "commarea/programs.h"

#include <cstring>

namespace programs {
namespace {

// kProgramCount bounds both lookups below, so a differing commarea count stops the build.
static_assert(kProgramCount == SERVER_PROGRAM_COUNT);
constexpr const auto& kNames = apszServerProgramNames;

}  // namespace

const char* ProgramName(int index) {
    return index >= 0 && index < kProgramCount ? kNames[index] : nullptr;
}

int FindProgram(const char achName[8]) {
    size_t cch = 0;
    while (cch < 8 && achName[cch]) ++cch;
    if (cch == 0) return -1;
    // Lengths must match first, so a mere prefix of a name finds nothing.
    for (int i = 0; i < kProgramCount; ++i)
        if (std::strlen(kNames[i]) == cch && std::memcmp(kNames[i], achName, cch) == 0) return i;
    return -1;
}

}  // namespace programs
