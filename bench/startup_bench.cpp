// Start to first expose: pelmic's start-up probe against a bare Qt Widgets
// window, each a fresh process, started alternately; the time runs from the
// spawn to the child's "exposed" line. Also the resident memory of each at
// that moment.
// Usage: startup_bench PELMIC_PROBE BARE_WINDOW LABEL [repetitions] [memory]
#include "bench/figure.h"
#include "tests/support/testenv.h"

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

struct Start {
    double seconds = 0;
    long residentKb = 0;
};

// Runs program until it prints its "exposed" line; zero seconds when it
// never does.
Start Measure(const std::string& program) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    Start result;
    if (rc == 0) {
        FILE* out = fdopen(fds[0], "r");
        char line[128] = "";
        if (std::fgets(line, sizeof line, out) && std::strncmp(line, "exposed ", 8) == 0) {
            result.seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            result.residentKb = std::atol(line + 8);
        }
        std::fclose(out);
        int status = 0;
        waitpid(pid, &status, 0);
    } else {
        close(fds[0]);
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(
            stderr, "usage: startup_bench PELMIC_PROBE BARE_WINDOW LABEL [repetitions] [memory]\n");
        return 2;
    }
    char szPelmic[PATH_MAX], szBare[PATH_MAX];
    if (!realpath(argv[1], szPelmic) || !realpath(argv[2], szBare)) return 2;
    std::string pelmic = szPelmic, bare = szBare, label = argv[3];
    int repetitions = argc > 4 ? std::atoi(argv[4]) : 9;
    bool memory = argc > 5 && std::strcmp(argv[5], "memory") == 0;
    std::string home = testenv::UseFreshHome();
    if (chdir(home.c_str()) != 0) return 1;
    Measure(pelmic);  // warms the file cache for both
    Measure(bare);
    std::vector<double> tPelmic, tBare, mPelmic, mBare;
    for (int i = 0; i < repetitions; ++i) {
        Start a, b;
        if (i % 2)
            b = Measure(bare), a = Measure(pelmic);
        else
            a = Measure(pelmic), b = Measure(bare);
        if (a.seconds <= 0 || b.seconds <= 0) continue;
        tPelmic.push_back(a.seconds), tBare.push_back(b.seconds);
        mPelmic.push_back(double(a.residentKb)), mBare.push_back(double(b.residentKb));
    }
    bench::PrintFigure("start to first expose / bare Qt window (" + label + ")",
                       bench::Ratios(tPelmic, tBare), 1.3);
    if (memory)
        bench::PrintFigure("resident memory / bare Qt window (" + label + ")",
                           bench::Ratios(mPelmic, mBare), 1.3);
    return 0;
}
