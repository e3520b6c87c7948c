// Problems reach standard error once per process each: the settings are
// read afresh for every request, and a refusal should not flood the terminal.
#include "conf/conf.h"
#include "conf/problems.h"

#include <cstdio>
#include <mutex>
#include <set>

namespace conf {

void ReportProblems(const Settings& settings, bool fCredentials) {
    // Never destroyed: library workers may still report while the process ends.
    static std::mutex* mutex = new std::mutex;
    static std::set<std::string>* reported = new std::set<std::string>;
    std::lock_guard lock(*mutex);
    size_t pos = 0;
    while (pos < settings.problems.size()) {
        size_t nl = settings.problems.find('\n', pos);
        if (nl == std::string::npos) nl = settings.problems.size();
        std::string line = settings.problems.substr(pos, nl - pos);
        pos = nl + 1;
        if (line.empty() || IsCredentialProblem(line) != fCredentials) continue;
        if (!reported->insert(line).second) continue;
        std::fprintf(stderr, "pelmic: %s\n", line.c_str());
    }
}

}  // namespace conf
