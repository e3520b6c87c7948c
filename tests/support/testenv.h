/*
 * testenv.h — small helpers shared by the tests: a fresh private data and
 * config folder for a test that touches the record database or settings.
 */
#ifndef TESTS_SUPPORT_TESTENV_H
#define TESTS_SUPPORT_TESTENV_H

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testenv {

/* The folders this process made, removed with everything in them when it
 * exits normally. Only by the process that made them: a forked child that
 * exits through exit() must not take its parent's folders, and one that
 * ends with _exit (InChild) runs no destructors at all. A process that is
 * killed leaves its folders, which is what a failure needs looked at. */
class TempDirs {
public:
    ~TempDirs() {
        if (getpid() != owner_) return;
        for (const std::string& dir : dirs_) {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        }
    }
    void Add(const std::string& dir) {
        std::lock_guard lock(mutex_);
        dirs_.push_back(dir);
    }

private:
    pid_t owner_ = getpid();
    std::mutex mutex_;
    std::vector<std::string> dirs_;
};

/* Makes a new empty folder under $TMPDIR (or /tmp) and returns its path;
 * it goes when the process exits. */
inline std::string MakeTempDir(const std::string& prefix = "pelmic-test") {
    static TempDirs made;
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    made.Add(templ);
    return templ;
}

/* Points XDG_DATA_HOME and XDG_CONFIG_HOME at fresh folders, so the embedded
 * record database and pelmic.conf of this test are its own. */
inline std::string UseFreshHome() {
    std::string dir = MakeTempDir();
    std::string data = dir + "/data", config = dir + "/config";
    mkdir(data.c_str(), 0700);
    mkdir(config.c_str(), 0700);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    return dir;
}

// Runs fn in a child process (its limits, signals and connections stay
// there) and returns its exit status, 100 when it did not exit. The child
// ends with _exit: nothing is closed or flushed, as when it is killed.
template <class Fn> int InChild(Fn fn) {
    pid_t pid = fork();
    if (pid == 0) _exit(fn());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

}  // namespace testenv

#endif /* TESTS_SUPPORT_TESTENV_H */
