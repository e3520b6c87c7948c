/*
 * Writes prefixed lines to standard error under one process-wide mutex, which also guards the set
 * LogOnce uses to drop repeats.
 */
#include "qorvelm/log.h"

#include <cstdio>
#include <mutex>
#include <set>

namespace qorvelm {
namespace {

std::mutex& LogMutex() {
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

}  // namespace

void Log(const std::string& line) {
    std::lock_guard lock(LogMutex());
    std::fprintf(stderr, "pelmic: %s\n", line.c_str());
}

void LogOnce(const std::string& line) {
    static std::set<std::string>* seen = new std::set<std::string>;
    {
        // This scope must end before Log, which locks the same non-recursive mutex.
        std::lock_guard lock(LogMutex());
        if (!seen->insert(line).second) return;
    }
    Log(line);
}

}  // namespace qorvelm
