// The twelve server program names, one per ServerType.
#ifndef PROGRAMS_NAMES_H
#define PROGRAMS_NAMES_H

#include <string>

namespace programs {

inline constexpr int kProgramCount = 12;

// The name of program index 0..11; null for any other index.
const char* ProgramName(int index);

// The index of the program named by an 8-byte field (zero-terminated when
// shorter than 8), or -1 for an empty or unknown name.
int FindProgram(const char achName[8]);

}  // namespace programs

#endif
