/*
 * filesize_test.cpp — the real pelmic binary under a file-size limit: on an
 * X server of its own (Xvfb), driven by keys as a user drives it (xdotool), a
 * read opens the embedded record database, then the limit drops to one byte
 * (prlimit on the running process, as "ulimit -f" would have it) and a create
 * cannot write. pelmic must keep running and refuse the create, the store
 * must say why on standard error, and the database must be whole afterwards.
 */
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

/* A child process, stopped (SIGKILL) when the object goes unless it ended. */
struct Child {
    pid_t pid = -1;
    int status = 0;
    ~Child() {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    bool Running() {
        if (pid <= 0) return false;
        if (waitpid(pid, &status, WNOHANG) != pid) return true;
        pid = -1;
        return false;
    }
    /* Waits up to ms for the child to end; false if it did not. */
    bool WaitEnd(int ms) {
        for (int i = 0; i < ms / 10; ++i) {
            if (!Running()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return !Running();
    }
};

/* Starts argv with stdout and stderr to outFd. */
pid_t Spawn(const std::vector<std::string>& argv, int outFd, int keepFd = -1) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    dup2(outFd, 1);
    dup2(outFd, 2);
    for (int fd = 3; fd < 256; ++fd)
        if (fd != keepFd) close(fd);
    std::vector<char*> cargv;
    for (const std::string& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    execvp(cargv[0], cargv.data());
    _exit(127);
}

/* What a child writes to a pipe, collected as it comes: a pipe, because no
 * file-size limit applies to it. */
class Output {
public:
    Output() {
        if (pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
        reader_ = std::thread([this] {
            char ach[4096];
            for (ssize_t n; (n = read(fds_[0], ach, sizeof ach)) > 0;) {
                std::lock_guard lock(mutex_);
                text_.append(ach, static_cast<size_t>(n));
            }
        });
    }
    ~Output() {
        Close();
        reader_.join();
        close(fds_[0]);
    }
    int fd() const { return fds_[1]; }
    void Close() {
        if (fds_[1] >= 0) close(fds_[1]);
        fds_[1] = -1;
    }
    std::string Text() {
        std::lock_guard lock(mutex_);
        return text_;
    }

private:
    int fds_[2];
    std::mutex mutex_;
    std::string text_;
    std::thread reader_;
};

/* Xvfb on a free display; it tells the number, and then a newline, through
 * -displayfd in two writes. The pipe stays open until the newline came:
 * closed after the number alone, the second write fails and Xvfb ends,
 * which a loaded machine makes likely enough to be seen. */
bool StartXvfb(Child& xvfb, std::string& display, Output& log) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    xvfb.pid = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24",
                      "-nolisten", "tcp"},
                     log.fd(), fds[1]);
    close(fds[1]);
    std::string told;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (told.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fds[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, int(left.count())) != 1) break;
        char ach[16];
        ssize_t n = read(fds[0], ach, sizeof ach);
        if (n <= 0) break;
        told.append(ach, size_t(n));
    }
    close(fds[0]);
    if (told.find('\n') == std::string::npos) return false;
    display = ":" + std::to_string(std::atoi(told.c_str()));
    return true;
}

/* Runs xdotool with args on the test's display (DISPLAY is set); its output. */
std::string Xdo(const std::string& args, int* pStatus = nullptr) {
    std::string command = "timeout 30 xdotool " + args + " 2>&1";
    FILE* f = popen(command.c_str(), "r");
    std::string out;
    char ach[256];
    while (f && fgets(ach, sizeof ach, f)) out += ach;
    int status = f ? pclose(f) : -1;
    if (pStatus) *pStatus = status;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

bool WaitForFile(const std::string& path, int ms) {
    struct stat st {};
    for (int i = 0; i < ms / 20; ++i) {
        if (stat(path.c_str(), &st) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

/* Types text into the dialog's focused field after selecting what it holds,
 * then chooses the Actions item with the mnemonic chItem. */
void Command(const std::string& dlg, const char* text, char chItem) {
    Xdo("windowfocus --sync " + dlg);
    Xdo("key --delay 40 ctrl+a");
    Xdo(std::string("type --delay 40 ") + text);
    Xdo("key --delay 80 alt+a");
    Xdo(std::string("key --delay 80 ") + chItem);
}

std::string QueryOne(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    std::string value = "(no answer)";
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    return value;
}

TEST(FileSizeLimit, PelmicRefusesTheWriteKeepsRunningAndLeavesTheDatabaseWhole) {
    std::string home = testenv::UseFreshHome();
    std::string runtime = home + "/runtime";
    mkdir(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    for (const char* v : {"PELMIC_SERVER", "PELMIC_TIMEOUT", "PELMIC_USERID", "PELMIC_PASSWORD"})
        unsetenv(v);

    Output xvfbLog, out;
    Child xvfb;
    std::string display;
    ASSERT_TRUE(StartXvfb(xvfb, display, xvfbLog)) << xvfbLog.Text();
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);

    const char* bin = std::getenv("PELMIC_BINARY_DIR");
    Child pelmic;
    pelmic.pid = Spawn({std::string(bin ? bin : ".") + "/bin/pelmic"}, out.fd());
    int status = 0;
    std::string dlg =
        FirstLine(Xdo("search --sync --name '^OS/2 PM Client - Customer Record$'", &status));
    ASSERT_EQ(status, 0) << "no record dialog: " << dlg << out.Text();

    // A read opens the database (made with its sample records) and fills
    // the fields; a create from them is confirmed while there is no limit.
    Command(dlg, "smith", 'r');
    std::string db = home + "/data/pelmic/records.db";
    ASSERT_TRUE(WaitForFile(db + "-shm", 30000)) << out.Text();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Command(dlg, "first", 'c');
    std::string box =
        FirstLine(Xdo("search --sync --name '^Customer record information$'", &status));
    ASSERT_EQ(status, 0) << "the first create is confirmed: " << box << out.Text();
    Xdo("windowfocus --sync " + box);
    Xdo("key Return");

    // From now on no file of pelmic's may grow past its first byte.
    rlimit limit{1, 1};
    ASSERT_EQ(prlimit(pelmic.pid, RLIMIT_FSIZE, &limit, nullptr), 0);
    Command(dlg, "roomless", 'c');
    box = FirstLine(Xdo("search --sync --name '^Customer record error$'", &status));
    ASSERT_TRUE(pelmic.Running()) << "pelmic ended: "
                                  << (WIFSIGNALED(pelmic.status)
                                          ? strsignal(WTERMSIG(pelmic.status))
                                          : "")
                                  << "\n"
                                  << out.Text();
    EXPECT_EQ(status, 0) << "the create is refused in a message box: " << box;
    std::string err = out.Text();
    EXPECT_NE(err.find("pelmic: record database failure: disk I/O error"), std::string::npos)
        << err;
    EXPECT_NE(err.find("File too large"), std::string::npos) << err;
    EXPECT_EQ(err.find("ROOMLESS"), std::string::npos) << "no record content: " << err;

    // The limit goes; pelmic ends as after any run, and the database holds
    // what it held before the create.
    rlimit none{RLIM_INFINITY, RLIM_INFINITY};
    prlimit(pelmic.pid, RLIMIT_FSIZE, &none, nullptr);
    kill(pelmic.pid, SIGTERM);
    ASSERT_TRUE(pelmic.WaitEnd(30000));
    EXPECT_TRUE(WIFEXITED(pelmic.status) && WEXITSTATUS(pelmic.status) == 1) << out.Text();

    sqlite3* pdb = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db.c_str(), &pdb, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    EXPECT_EQ(QueryOne(pdb, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(QueryOne(pdb, "SELECT count(*) FROM customer WHERE surname = 'ROOMLESS'"), "0");
    EXPECT_EQ(QueryOne(pdb, "SELECT count(*) FROM customer WHERE surname = 'FIRST'"), "1");
    EXPECT_EQ(
        QueryOne(pdb,
                 "SELECT count(*) FROM customer WHERE store = 'ZURURAVI' AND surname = 'SMITH'"),
        "1");
    sqlite3_close(pdb);
}

}  // namespace
