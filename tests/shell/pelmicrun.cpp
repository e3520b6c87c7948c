/*
 * pelmicrun.cpp — see pelmicrun.h.
 */
#include "tests/shell/pelmicrun.h"

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace pelmicrun {
namespace {

std::string BinaryPath() {
    const char* dir = std::getenv("PELMIC_BINARY_DIR");
    return std::string(dir ? dir : ".") + "/bin/pelmic";
}

// Reads the mask of blocked signals from the process's status file. Signal n is bit n - 1 of it,
// so SIGTERM, 15, is bit 14, or 0x4000. A process that is gone gives no lines and so false.
bool MainThreadBlocks(pid_t pid, int iSignal) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("SigBlk:", 0) != 0) continue;
        // The number after the seven characters of the label is hexadecimal without a prefix;
        // stoull skips the tab in front of it.
        unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
        return mask & (1ull << (iSignal - 1));
    }
    return false;
}

/* Some thread of pid sleeps in sigwait (the kernel names its wait channel
 * after rt_sigtimedwait). */
bool SomeThreadWaitsForSignals(pid_t pid) {
    // The task folder has one entry for each thread, named by its thread id.
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir) return false;
    bool fWaits = false;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        // A thread that ends during the walk leaves an empty string here, which does not match.
        std::ifstream in(tasks + "/" + entry->d_name + "/wchan");
        std::string wchan;
        std::getline(in, wchan);
        if (wchan.find("sigtimedwait") != std::string::npos) fWaits = true;
    }
    closedir(dir);
    return fWaits;
}

/* TRUE once the child's signal watch runs, so that iSignal can no longer
 * kill it outright. The main thread's mask alone does not tell: creating a
 * thread blocks every signal for a moment (the C library does it, and so does
 * the thread sanitizer's runtime before main), and a signal sent then would
 * kill the child once the mask is restored. */
bool WatchesSignal(pid_t pid, int iSignal) {
    return MainThreadBlocks(pid, iSignal) && SomeThreadWaitsForSignals(pid);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

/* What pelmic wrote, read into result; the files go. */
static Result Collect(Result& result, const std::string& errPath, const std::string& outPath) {
    // The texts are read before the files are removed. The exit code is left as the caller set it.
    result.stderrText = ReadFile(errPath);
    result.stdoutText = ReadFile(outPath);
    unlink(errPath.c_str());
    unlink(outPath.c_str());
    return result;
}

Result RunPelmic(const std::string& dir, const Launch& run) {
    Result result;
    const std::string errPath = dir + "/stderr.txt", outPath = dir + "/stdout.txt";
    std::vector<std::string> argv = {BinaryPath()};
    argv.insert(argv.end(), run.args.begin(), run.args.end());

    // Paths and arguments are built before the fork, so the child has its own copies of them.
    pid_t pid = fork();
    if (pid == 0) {
        // _exit ends the child without running the exit handlers or flushing the buffers it copied
        // from the test process. The caller sees a failure here as exit code 127.
        if (chdir(dir.c_str()) != 0) _exit(127);
        for (const auto& [name, value] : run.env) {
            if (value == "\x01")
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        }
        int fd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Descriptor 2, and 1 below, stay open across execv, so pelmic's output lands in the
        // files.
        if (fd >= 0) dup2(fd, 2);
        int outFd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (outFd >= 0) dup2(outFd, 1);
        // execv wants an array of pointers ended by a null one. The pointers borrow the strings in
        // argv, which last until the new program replaces this one.
        std::vector<char*> cargv;
        for (std::string& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        execv(cargv[0], cargv.data());
        _exit(127);
    }
    if (pid < 0) return result;

    bool fSignalled = false;
    int status = 0;
    // The steady clock does not jump when the system time is set.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        // WNOHANG returns at once while the child runs, which leaves the loop free to look at the
        // deadline and the signal watch.
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // SIGKILL cannot be caught, so this wait ends, and it removes the zombie. The exit
            // code stays -1, but the output written so far is still returned.
            waitpid(pid, &status, 0);
            return Collect(result, errPath, outPath);
        }
        // The signal is sent once, and not before the child is ready to receive it.
        if (run.fCloseWhenUp && !fSignalled && WatchesSignal(pid, run.iSignal)) {
            kill(pid, run.iSignal);
            fSignalled = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A child killed by a signal has no exit status, so the code stays -1.
    if (WIFEXITED(status)) result.iExitCode = WEXITSTATUS(status);
    return Collect(result, errPath, outPath);
}

bool TraceExists(const std::string& dir) {
    struct stat st;
    return stat((dir + "/pelmic.trc").c_str(), &st) == 0;
}

std::vector<Entry> ReadTrace(const std::string& dir, bool* pfOk) {
    // Both patterns are static so that they are compiled just once.
    static const std::regex fileLine(R"(File is [^/ ]+\.cpp  Line number is [0-9]+\.)");
    static const std::regex dateLine(
        R"((Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) )"
        R"([0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4})");
    std::ifstream in(dir + "/pelmic.trc");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);

    // An entry is an empty line, the file line, the date and the message. Nine lines are refused
    // with no entries returned, while an empty or absent file counts as well formed with none.
    std::vector<Entry> entries;
    *pfOk = lines.size() % 4 == 0;
    for (size_t i = 0; *pfOk && i < lines.size(); i += 4) {
        Entry e{lines[i + 1], lines[i + 2], lines[i + 3]};
        *pfOk = lines[i].empty() && std::regex_match(e.fileLine, fileLine) &&
                std::regex_match(e.date, dateLine);
        // The loop ends after the first malformed entry, which is still added, so when *pfOk is
        // false the last entry returned can be the bad one.
        entries.push_back(e);
    }
    return entries;
}

}  // namespace pelmicrun
