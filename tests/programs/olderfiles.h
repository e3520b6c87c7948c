// The record databases kept at each schema version older than the store's,
// each made by the SQLite store of its version (tests/programs/data/README
// says what they hold), for the tests of the steps that bring a file up to
// date.
#ifndef TESTS_PROGRAMS_OLDERFILES_H
#define TESTS_PROGRAMS_OLDERFILES_H

#include <cstdio>
#include <fstream>
#include <string>

namespace olderfiles {

struct OlderFile {
    int version;
    const char* path;
};

inline constexpr OlderFile kOlderFiles[] = {
    {1, PROGRAMS_DATA_DIR "/records-v1.db"},
    {2, PROGRAMS_DATA_DIR "/records-v2.db"},
    {3, PROGRAMS_DATA_DIR "/records-v3.db"},
    {4, PROGRAMS_DATA_DIR "/records-v4.db"},
    {5, PROGRAMS_DATA_DIR "/records-v5.db"},
};

// The schema version the store brings every file to.
inline constexpr int kCurrentVersion = 6;

// Puts a copy of file where path is, with no side files of an earlier
// database left there; false when it cannot be copied.
inline bool Copy(const OlderFile& file, const std::string& path) {
    for (const char* suffix : {"", "-wal", "-shm"}) std::remove((path + suffix).c_str());
    std::ifstream in(file.path, std::ios::binary);
    std::ofstream out(path, std::ios::binary);
    out << in.rdbuf();
    return in && out;
}

}  // namespace olderfiles

#endif
