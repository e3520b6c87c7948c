/*
 * pelmicrun.h — runs the real pelmic binary as a child process in a folder
 * of its own, and reads back its trace file.
 */
#ifndef TESTS_SHELL_PELMICRUN_H
#define TESTS_SHELL_PELMICRUN_H

#include <string>
#include <utility>
#include <vector>

namespace pelmicrun {

struct Launch {
    std::vector<std::string> args;                        /* after the program name */
    std::vector<std::pair<std::string, std::string>> env; /* set (value) or, with "\x01", unset */
    bool fCloseWhenUp = false; /* send iSignal once pelmic watches for it */
    int iSignal = 15;          /* SIGTERM */
};

struct Result {
    int iExitCode = -1; /* -1: did not exit by itself in time, or killed by a signal */
    std::string stderrText;
    std::string stdoutText;
};

/* Runs pelmic in dir and waits (at most 30 s) for it to end. */
Result RunPelmic(const std::string& dir, const Launch& run);

/* One entry of a trace file. */
struct Entry {
    std::string fileLine; /* "File is x.cpp  Line number is N." */
    std::string date;
    std::string message;
};
/* The entries of dir/pelmic.trc; ok is false when the file is not a sequence
 * of well-formed four-line entries. */
std::vector<Entry> ReadTrace(const std::string& dir, bool* pfOk);

bool TraceExists(const std::string& dir);

}  // namespace pelmicrun

#endif
