// Update throughput on PostgreSQL at 1, 8 and 64 concurrent clients:
// velmsrv on PostgreSQL (gRPC clients, each with a channel of its own), and
// the record store in this process, against pgbench running the same
// statements prepared, one connection per client, side by side in one run
// on a throwaway cluster, printed as the ratio of each repetition; and
// velmsrv's CPU per update against an asynchronous gRPC echo server's per
// call.
#include "bench/echoprocess.h"
#include "bench/updates.h"
#include "programs/store.h"
#include "tests/support/pgtest.h"
#include "tests/support/testenv.h"
#include "stores/postgres/postgres.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace benchupd;

// How long velmsrv lets an update of the benchmark's clients wait for a
// lock: their 30-second deadline less the server's 250 ms margin.
constexpr int kLockTimeoutMs = 29750;

// The bounds velmsrv gives such an update: that lock time-out, and the
// caller's stored hash checked in the transaction.
struct AsServed {
    programs::Admission admission{testsrv::kUserid,
                                  [](const std::string* hash) { return hash != nullptr; }};
    programs::Bounds bounds;
    AsServed() {
        bounds.lockUntil =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kLockTimeoutMs);
        bounds.admission = &admission;
    }
};

// pgbench, the PostgreSQL client made to measure a server's throughput,
// running the store's update transaction (bench/pg_update.pgbench) with
// prepared statements, one connection per client; none of velmsrv's own
// design in it.
class Pgbench {
public:
    // reply: the bytes kept with each request id.
    Pgbench(std::string uri, std::string script, const std::string& reply)
        : uri_(std::move(uri)), script_(std::move(script)), reply_(Hex(reply)) {}

    // The transactions a second of a run at that many clients (excluding
    // the time to connect), or 0 when the run failed.
    double Throughput(int clients) const {
        std::vector<std::string> args = {kPgbench, "-n", "-M", "prepared", "-f", script_};
        auto option = [&](const char* name, const std::string& value) {
            args.push_back(name);
            args.push_back(value);
        };
        option("-T", std::to_string(kPhaseSeconds));
        option("-c", std::to_string(clients));
        option("-j", std::to_string(std::min(clients, kThreads)));
        // The values velmsrv's update of a bench client binds.
        for (const std::string& value :
             {std::string("store=") + kStore, std::string("userid=") + testsrv::kUserid,
              "lockms=" + std::to_string(kLockTimeoutMs), std::string("peer=127.0.0.1"),
              std::string("code=3"), std::string("first=Ann"), std::string("addr1=1 Bench St"),
              "reply=" + reply_, std::string("lookup=1")})
            option("-D", value);
        args.push_back(uri_);
        std::string out;
        if (!Run(args, out)) return 0;
        // "tps = 1234.567890 (without initial connection time)"
        size_t at = out.find("tps = ");
        return at == std::string::npos ? 0 : std::strtod(out.c_str() + at + 6, nullptr);
    }

private:
    static constexpr const char* kPgbench = "/usr/lib/postgresql/15/bin/pgbench";
    static constexpr int kPhaseSeconds = 2;  // pgbench counts its run in whole seconds
    static constexpr int kThreads = 8;

    // Runs the program with the records' character set, as the store's
    // connections have it; its standard output in out.
    static bool Run(const std::vector<std::string>& args, std::string& out) {
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int pipeFds[2];
        if (pipe(pipeFds) != 0) return false;
        pid_t pid = fork();
        if (pid == 0) {
            dup2(pipeFds[1], STDOUT_FILENO);
            close(pipeFds[0]);
            close(pipeFds[1]);
            setenv("PGCLIENTENCODING", "LATIN1", 1);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(pipeFds[1]);
        char buffer[4096];
        for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, n);
        close(pipeFds[0]);
        int status = 0;
        bool ok = pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
                  WEXITSTATUS(status) == 0;
        if (!ok) std::fprintf(stderr, "pg_bench: pgbench failed:\n%s", out.c_str());
        return ok;
    }

    static std::string Hex(const std::string& bytes) {
        std::string hex;
        char digits[3];
        for (unsigned char b : bytes) {
            std::snprintf(digits, sizeof digits, "%02x", b);
            hex += digits;
        }
        return hex;
    }

    std::string uri_, script_, reply_;
};

// The asynchronous gRPC echo (echo_bench serve) in a process of its own,
// so that its CPU shows apart from its clients'.
class EchoServer {
public:
    bool Start() {
        return process_.Start({"serve"}) && std::fscanf(process_.from, "%d", &port_) == 1;
    }
    int port() const { return port_; }
    pid_t pid() const { return process_.pid; }

private:
    bench::EchoProcess process_;
    int port_ = 0;
};

// The CPU seconds the process pid has used, all its threads together.
double CpuSeconds(pid_t pid) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f) return 0;
    char line[1024];
    bool read = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    const char* after = read ? std::strrchr(line, ')') : nullptr;  // the name may hold blanks
    if (!after) return 0;
    // Fields from the state on: state ppid pgrp session tty tpgid flags
    // minflt cminflt majflt cmajflt utime stime.
    unsigned long utime = 0, stime = 0;
    if (std::sscanf(after + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime,
                    &stime) != 2)
        return 0;
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The CPU of process pid per call that work made at so many clients in one
// phase, in µs; 0 when none succeeded.
double CpuPerCall(pid_t pid, const std::function<bool(int, long)>& work, int clients) {
    double before = CpuSeconds(pid);
    Phase phase = RunPhase(work, clients);
    double used = CpuSeconds(pid) - before;
    return phase.done > 0 ? used * 1e6 / static_cast<double>(phase.done) : 0;
}

// velmsrv's CPU per update on PostgreSQL against the CPU per call of an
// asynchronous gRPC echo server of the same service answering the same
// requests, at the most clients, phases alternated: what velmsrv spends
// besides the gRPC call itself (its admission, its store, libpq).
void CompareCpu(Velmsrv& velmsrv, pid_t velmsrvPid, const std::vector<Target>& targets) {
    EchoServer server;
    if (!server.Start()) {
        std::fprintf(stderr, "pg_bench: the echo server did not start\n");
        return;
    }
    Velmsrv echo(server.port(), targets);
    int clients = kClientCounts[std::size(kClientCounts) - 1];
    auto update = [&](int c, long n) { return velmsrv.Update(c, n); };
    auto call = [&](int c, long n) {
        _COMMAREA area;
        return echo.Call(c, n, area);
    };
    std::vector<double> ratios;
    for (int r = 0; r <= kRepetitions; ++r) {
        double echoed = CpuPerCall(server.pid(), call, clients);
        double served = CpuPerCall(velmsrvPid, update, clients);
        if (r == 0 || echoed <= 0 || served <= 0) continue;
        ratios.push_back(served / echoed);
        std::fprintf(stderr, "repetition %d: CPU per call: echo server %.0f µs, velmsrv %.0f µs\n",
                     r, echoed, served);
    }
    bench::PrintFigure("velmsrv CPU per PostgreSQL update at " + std::to_string(clients) +
                           " clients / asynchronous gRPC echo server CPU per call",
                       ratios, 1.5);
}

}  // namespace

int main() {
    std::string dir = testenv::MakeTempDir("pelmic-bench");
    pgtest::Cluster cluster;
    std::string error;
    if (!cluster.MakePrivate(dir + "/state", error) ||
        !cluster.Exec("postgres", "pelmic_admin", "CREATE DATABASE records OWNER pelmic_owner",
                      error) ||
        !stores::InitPostgresSchema(cluster.Uri("records", "pelmic_owner"), "pelmic_serve", true,
                                    error)) {
        std::fprintf(stderr, "pg_bench: %s\n", error.c_str());
        return 1;
    }
    std::string uri = cluster.Uri("records", "pelmic_serve");
    auto store = stores::OpenPostgresStore(uri, 5000, error);
    if (!store) {
        std::fprintf(stderr, "pg_bench: %s\n", error.c_str());
        return 1;
    }
    std::vector<Target> targets = MakeTargets(*store);
    if (targets.empty()) {
        std::fprintf(stderr, "pg_bench: the customers to update could not be made\n");
        return 1;
    }
    setenv("PELMIC_BINARY_DIR", PELMIC_BINARY_DIR_DEFAULT, 0);
    testsrv::Server server(testsrv::Server::Wire::Plain, "localhost", uri);
    if (!server.Start(0, {"--threads", std::to_string(kClients)})) {
        std::fprintf(stderr, "pg_bench: velmsrv did not start: %s\n", server.Log().c_str());
        return 1;
    }
    Velmsrv velmsrv(server.port, targets);
    const char* source = std::getenv("PELMIC_SOURCE_DIR");
    _COMMAREA reply = UpdateArea(targets[0], 0);
    Pgbench pgbench(uri, std::string(source ? source : ".") + "/bench/pg_update.pgbench",
                    std::string(reinterpret_cast<const char*>(&reply), COMMAREA_LENGTH));
    Sides sides{"pgbench", [&](int clients) { return pgbench.Throughput(clients); },
                [&](int c, long n) { return velmsrv.Update(c, n); },
                [&](int c, long n) { return InProcess(*store, targets[c], n, AsServed().bounds); }};
    Compare(sides, {"velmsrv on PostgreSQL, updates",
                    "PostgreSQL store in process, updates",
                    "pgbench -M prepared, the same statements",
                    {0.7, 0.8, 0.85}});
    CompareCarried(velmsrv, "velmsrv on PostgreSQL");
    CompareCpu(velmsrv, server.pid(), targets);
    return 0;
}
