/*
 * Maps program indexes to names and back; a name's place in the table is its index.
 */
#include "programs/names.h"

#include <cstring>

namespace programs {
namespace {

const char* const kNames[kProgramCount] = {
    "ZURURAVI", "VELMAIX", "VELM400", "VELMESA", "VELMHPU", "VELMNT",
    "VUDODER",  "VELM6DB", "VELM4DB", "VELMEDB", "VELMHDB", "VELMNDB",
};

}  // namespace

const char* ProgramName(int index) {
    return index >= 0 && index < kProgramCount ? kNames[index] : nullptr;
}

int FindProgram(const char achName[8]) {
    // The field has no terminator when all eight bytes are used, as with "ZURURAVI", so the length
    // is bounded here and compared before the bytes.
    size_t cch = 0;
    while (cch < 8 && achName[cch]) ++cch;
    if (cch == 0) return -1;
    for (int i = 0; i < kProgramCount; ++i)
        if (std::strlen(kNames[i]) == cch && std::memcmp(kNames[i], achName, cch) == 0) return i;
    return -1;
}

}  // namespace programs
