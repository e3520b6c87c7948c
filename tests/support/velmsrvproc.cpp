/*
 * Forks and execs velmsrv and openssl for the tests, passing input and output through files.
 * One-shot commands are spawned, waited for and then read back from their output file. A Server
 * prepares its store, user and certificates in its constructor. Start then spawns it and polls its
 * log for the line that names the port, which Endpoint and UseTransport hand on. The process id is
 * the shared state: Start sets it, Wait or a failed Start clears it, and Signal and the destructor
 * act only while it is positive.
 */
#include "tests/support/velmsrvproc.h"

#include "tests/support/testenv.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testsrv {
namespace {

// Runs argv with stdin from input and stdout+stderr into out (a file, so
// that nothing blocks on a full pipe).
// The child only opens, duplicates and execs: the test process has other
// threads, so nothing is allocated after the fork.
// errPath: standard error apart from standard output; empty: together.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& inputPath,
            const std::string& outPath, bool append, const std::string& errPath = "",
            const char* workDir = nullptr, const std::vector<Limit>& limits = {}) {
    // The pointers refer into argv's own strings, so argv must stay unchanged until the fork. The
    // list ends with the null pointer that execv requires.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const char* in = inputPath.empty() ? "/dev/null" : inputPath.c_str();
    int flags = O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC);
    // Taken before the fork so that the child can tell whether its parent is still the same
    // process.
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid != 0) return pid;
    // A server outlives no test process, even one that aborts.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that died before prctl took effect would never trigger the death signal. The child
    // has then been given another parent, so the ids differ and it leaves.
    if (getppid() != parent) _exit(127);
    int inFd = open(in, O_RDONLY);
    int outFd = open(outPath.c_str(), flags, 0600);
    // Sharing one descriptor means sharing one file offset, so the two streams follow each other
    // in the file. Opening the same path twice without O_APPEND would let them overwrite each
    // other.
    int errFd = errPath.empty() ? outFd : open(errPath.c_str(), flags, 0600);
    dup2(inFd, 0);
    dup2(outFd, 1);
    dup2(errFd, 2);
    // Changed only after the files are open, so relative input and output paths are still taken
    // from the parent's folder.
    if (workDir && chdir(workDir) != 0) _exit(127);
    // Limits survive the exec, so they hold for the program from its first instruction.
    for (const Limit& limit : limits) {
        rlimit value{limit.soft, limit.hard};
        if (setrlimit(limit.resource, &value) != 0) _exit(127);
    }
    execv(args[0], args.data());
    // Reached only when execv fails; 127 is also the shell's status for a command not found. _exit
    // skips the exit handlers and stdio buffers copied from the test process, which would
    // otherwise run or be written twice.
    _exit(127);
}

// An exit with 3 gives 3; a death by SIGKILL, signal 9, gives 137, as in a shell.
int StatusOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stream is flushed and closed on return, so a child spawned afterwards reads the whole text.
void WriteAll(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

int RunTool(const std::vector<std::string>& argv, const std::string& input, std::string& output) {
    std::string dir = testenv::MakeTempDir("pelmic-run");
    std::string inPath = dir + "/in", outPath = dir + "/out";
    WriteAll(inPath, input);
    int status = 0;
    waitpid(Spawn(argv, inPath, outPath, false), &status, 0);
    output = ReadAll(outPath);
    return StatusOf(status);
}

}  // namespace

std::string VelmsrvPath() {
    const char* bin = std::getenv("PELMIC_BINARY_DIR");
    return std::string(bin ? bin : ".") + "/bin/velmsrv";
}

int RunVelmsrv(const std::vector<std::string>& args, const std::string& input,
               std::string& output) {
    std::vector<std::string> argv{VelmsrvPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunTool(argv, input, output);
}

int RunVelmsrvApart(const std::vector<std::string>& args, std::string& out, std::string& err) {
    std::vector<std::string> argv{VelmsrvPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string dir = testenv::MakeTempDir("pelmic-run");
    int status = 0;
    waitpid(Spawn(argv, "", dir + "/out", false, dir + "/err"), &status, 0);
    out = ReadAll(dir + "/out");
    err = ReadAll(dir + "/err");
    return StatusOf(status);
}

bool MakeCertificates(const std::string& dir, const std::string& host, Certificates& out) {
    // The paths are filled in before openssl runs, so they are set even when false is returned.
    out = {dir + "/ca.pem", dir + "/server.pem", dir + "/server.key"};
    std::string ext = dir + "/san.ext";
    WriteAll(ext, "subjectAltName=DNS:" + host + ",IP:127.0.0.1\n");
    // The order matters: the last step signs the second step's request with the first step's CA
    // key. Programs are named by full path because execv does not search PATH.
    const std::vector<std::vector<std::string>> steps = {
        {"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
         "/CN=pelmic test CA", "-keyout", dir + "/ca.key", "-out", out.caFile},
        {"/usr/bin/openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + host,
         "-keyout", out.keyFile, "-out", dir + "/server.csr"},
        {"/usr/bin/openssl", "x509", "-req", "-in", dir + "/server.csr", "-CA", out.caFile,
         "-CAkey", dir + "/ca.key", "-CAcreateserial", "-days", "2", "-extfile", ext, "-out",
         out.certFile},
    };
    std::string output;
    for (const auto& step : steps)
        if (RunTool(step, "", output) != 0) return false;
    return true;
}

Server::Server(Wire wire, const std::string& certHost, const std::string& store) : wire_(wire) {
    dir = testenv::MakeTempDir("pelmic-velmsrv");
    storePath = dir + "/store/records.db";
    storeUrl_ = store.empty() ? "sqlite:" + storePath : store;
    logPath = dir + "/velmsrv.log";
    std::string output;
    // Only a store of the server's own is initialised, and this must come before the user is added
    // to it.
    if (store.empty()) RunVelmsrv({"store", "init", "--store", StoreUrl()}, "", output);
    RunVelmsrv({"user", "add", kUserid, "--store", StoreUrl()}, std::string(kPassword) + "\n",
               output);
    if (wire_ == Wire::Tls) MakeCertificates(dir, certHost, certs);
}

Server::~Server() {
    if (pid_ > 0) {
        // SIGKILL also ends a server that Stop has left stopped, so the Wait that follows cannot
        // hang on it.
        Signal(SIGKILL);
        Wait();
    }
}

bool Server::Start(int wanted, const std::vector<std::string>& extra) {
    std::vector<std::string> argv = launcher;
    argv.insert(argv.end(), {VelmsrvPath(), "serve", "--listen",
                             "127.0.0.1:" + std::to_string(wanted), "--samples", "--threads", "4"});
    if (!storeFromEnvironment) argv.insert(argv.end(), {"--store", StoreUrl()});
    if (wire_ == Wire::Tls)
        argv.insert(argv.end(), {"--tls-cert", certs.certFile, "--tls-key", certs.keyFile});
    argv.insert(argv.end(), extra.begin(), extra.end());
    // The log is appended to across starts. Only text past this length is searched, or a restart
    // would match the previous run's line and take its port.
    size_t before = Log().size();
    pid_ = Spawn(argv, "", logPath, true, "", dir.c_str(), limits);
    static const std::regex serving("serving .* on [0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+:([0-9]+)");
    // Up to 30 s: a sanitizer's build on a loaded machine starts slowly.
    for (int i = 0; i < 3000; ++i) {
        std::string log = Log().substr(before);
        std::smatch m;
        if (std::regex_search(log, m, serving)) {
            port = std::stoi(m[1]);
            return true;
        }
        int status = 0;
        // The server ended before it listened. This call has already reaped it, so the id is
        // dropped: the system may reuse it, and a later Signal could hit another process.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // After a timeout the process is still running and keeps its id, so the destructor can kill
    // it.
    return false;
}

void Server::Signal(int sig) {
    // The guard matters because kill with -1 signals every process the caller is permitted to
    // signal.
    if (pid_ > 0) kill(pid_, sig);
}

namespace {

// Whether every thread of pid is in the stopped state ('T').
bool AllThreadsStopped(pid_t pid) {
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir) return false;
    bool stopped = true;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        // A thread that ends during the scan reads as empty text and counts as not stopped, so the
        // caller simply looks again.
        std::string stat = ReadAll(tasks + "/" + entry->d_name + "/stat");
        // The line looks like "123 (name) T ...". The name may itself hold spaces or parentheses,
        // so the state is found two characters after the last ')'.
        size_t paren = stat.rfind(')');
        if (paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] != 'T')
            stopped = false;
    }
    closedir(dir);
    return stopped;
}

}  // namespace

bool Server::Stop() {
    Signal(SIGSTOP);
    // At most 2000 looks 5 ms apart, about 10 s.
    for (int i = 0; i < 2000; ++i) {
        if (AllThreadsStopped(pid_)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

int Server::Wait() {
    // With no process, as on a second Wait, this returns -1 at once and leaves dumpedCore as it
    // was.
    if (pid_ <= 0) return -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    dumpedCore = WIFSIGNALED(status) && WCOREDUMP(status);
    return StatusOf(status);
}

std::string Server::Endpoint() const {
    if (wire_ == Wire::Tls) return "grpcs://localhost:" + std::to_string(port);
    return "grpc://127.0.0.1:" + std::to_string(port);
}

std::string Server::Log() const { return ReadAll(logPath); }

const char* TransportName(Transport transport) {
    switch (transport) {
    case Transport::Embedded: return "Embedded";
    case Transport::Grpc: return "Grpc";
    case Transport::Grpcs: return "Grpcs";
    }
    return "";
}

std::unique_ptr<Server> UseTransport(Transport transport, const std::string& store) {
    // Cleared first, so that neither the embedded transport nor a failed start inherits an earlier
    // case's server.
    unsetenv("PELMIC_SERVER");
    unsetenv("PELMIC_TLS_CA");
    if (transport == Transport::Embedded) return nullptr;
    auto server = std::make_unique<Server>(transport == Transport::Grpcs ? Server::Wire::Tls
                                                                         : Server::Wire::Plain,
                                           "localhost", store);
    // The Server object is returned even though Start failed, with both variables unset, so the
    // caller can still read its log.
    if (!server->Start()) return server;
    setenv("PELMIC_SERVER", server->Endpoint().c_str(), 1);
    if (transport == Transport::Grpcs) setenv("PELMIC_TLS_CA", server->certs.caFile.c_str(), 1);
    return server;
}

}  // namespace testsrv
