// Update throughput on PostgreSQL at 1, 8 and 64 concurrent clients:
// velmsrv on PostgreSQL (gRPC clients, each with a channel of its own), and
// the record store in this process, against pgbench running the same
// statements prepared, one connection per client, and against a libpq
// client of our own that also sends them pipelined, side by side in one run
// on a throwaway cluster, printed as the ratio of each repetition. Then
// velmsrv's CPU per update against an asynchronous gRPC echo server's per
// call, and PostgreSQL's CPU per velmsrv update against per transaction of
// the pipelined libpq client.
#include "bench/echoprocess.h"
#include "bench/updates.h"
#include "programs/store.h"
#include "tests/support/pgtest.h"
#include "tests/support/testenv.h"
#include "stores/postgres/postgres.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <thread>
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

    // What a run at that many clients did: its transactions a second
    // (excluding the time to connect) and in all; 0 when it failed.
    struct Done {
        double perSecond = 0;
        long transactions = 0;
    };
    double Throughput(int clients) const { return Measure(clients).perSecond; }
    Done Measure(int clients) const {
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
        if (!Run(args, out)) return {};
        // "number of transactions actually processed: 2468",
        // "tps = 1234.567890 (without initial connection time)"
        auto number = [&](const std::string& label) {
            size_t at = out.find(label);
            return at == std::string::npos ? 0
                                           : std::strtod(out.c_str() + at + label.size(), nullptr);
        };
        return {number("tps = "),
                static_cast<long>(number("number of transactions actually processed: "))};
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

// The fields of /proc/PID/stat after the process's name (which may hold
// blanks), from its state on; empty when there is no such process.
std::string StatFields(pid_t pid) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f) return "";
    char line[1024];
    bool read = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    const char* after = read ? std::strrchr(line, ')') : nullptr;
    return after ? after + 1 : "";
}

pid_t ParentOf(pid_t pid) {
    int parent = 0;
    std::string fields = StatFields(pid);
    return std::sscanf(fields.c_str(), " %*c %d", &parent) == 1 ? parent : 0;
}

// The CPU seconds the process pid has used, all its threads together, and
// with children those of its children that have ended.
double CpuSeconds(pid_t pid, bool children = false) {
    // state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt
    // utime stime cutime cstime
    unsigned long utime = 0, stime = 0;
    long cutime = 0, cstime = 0;
    std::string fields = StatFields(pid);
    if (std::sscanf(fields.c_str(), " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu %ld %ld",
                    &utime, &stime, &cutime, &cstime) != 4)
        return 0;
    double ticks = static_cast<double>(utime + stime) + (children ? cutime + cstime : 0);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The CPU seconds cpu() counts per call that work made at so many clients
// in one phase, in µs; 0 when none succeeded.
double CpuPerCall(const std::function<double()>& cpu, const std::function<bool(int, long)>& work,
                  int clients) {
    double before = cpu();
    Phase phase = RunPhase(work, clients);
    double used = cpu() - before;
    return phase.done > 0 ? used * 1e6 / static_cast<double>(phase.done) : 0;
}

// The CPU seconds PostgreSQL has used: its postmaster, every backend and
// helper process it runs, and those that have ended (the postmaster's
// children's time).
double ServerCpuSeconds(pid_t postmaster) {
    double total = CpuSeconds(postmaster, true);
    DIR* proc = opendir("/proc");
    for (dirent* e = proc ? readdir(proc) : nullptr; e; e = readdir(proc)) {
        pid_t pid = std::atoi(e->d_name);
        if (pid > 0 && ParentOf(pid) == postmaster) total += CpuSeconds(pid);
    }
    if (proc) closedir(proc);
    return total;
}

// The process id of the cluster's postmaster, the first line of the
// postmaster.pid file in its data directory; 0 when it cannot be read.
pid_t Postmaster(const pgtest::Cluster& cluster) {
    std::string data = cluster.Value("postgres", "pelmic_admin", "SHOW data_directory");
    FILE* f = std::fopen((data + "/postmaster.pid").c_str(), "r");
    int pid = 0;
    if (f && std::fscanf(f, "%d", &pid) != 1) pid = 0;
    if (f) std::fclose(f);
    return pid;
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
        // Odd repetitions run velmsrv first, so neither side always has
        // the caches the other left.
        bool echoFirst = r % 2 == 0;
        auto echoCpu = [&] { return CpuSeconds(server.pid()); };
        double echoed = echoFirst ? CpuPerCall(echoCpu, call, clients) : 0;
        double served = CpuPerCall([&] { return CpuSeconds(velmsrvPid); }, update, clients);
        if (!echoFirst) echoed = CpuPerCall(echoCpu, call, clients);
        if (r == 0 || echoed <= 0 || served <= 0) continue;
        ratios.push_back(served / echoed);
        std::fprintf(stderr, "repetition %d: CPU per call: echo server %.0f µs, velmsrv %.0f µs\n",
                     r, echoed, served);
    }
    bench::PrintFigure("velmsrv CPU per PostgreSQL update at " + std::to_string(clients) +
                           " clients / asynchronous gRPC echo server CPU per call",
                       ratios, 1.5);
}

// The best known way to run the store's update with libpq alone, none of
// the store's code in it: every statement of bench/pg_update.pgbench
// prepared once per connection, and the transaction sent in two pipelines,
// one connection per client, each used by its client's thread only. Two,
// because the client must decide between them, as any client of these
// statements must: the update goes ahead only when the caller's stored hash
// and the locked row were found, and the audit row carries the fields the
// lock read. The first pipeline sends all that can go before that answer,
// the second the rest with the COMMIT.
class PipelinedLibpq {
public:
    PipelinedLibpq(const std::string& uri, const std::vector<Target>& targets, std::string reply)
        : targets_(targets), reply_(std::move(reply)) {
        for (int c = 0; c < kClients && ok_; ++c) {
            PGconn* db = PQconnectdb(uri.c_str());
            connections_.push_back(db);
            ok_ = Prepare(db);
        }
    }
    ~PipelinedLibpq() {
        for (PGconn* db : connections_) PQfinish(db);
    }
    bool Ready() const { return ok_; }

    // The updates that failed since the last call, printed on stderr: a
    // bare side that failed counts fewer updates and flatters velmsrv's
    // ratio, so it must show.
    long ReportFailures(const char* phase) {
        long failed = failures_.exchange(0);
        std::fprintf(stderr, "pg_bench: pipelined libpq, %s: %ld failed update(s)\n", phase,
                     failed);
        return failed;
    }

    bool Update(int client, long n) {
        if (Attempt(client, n)) return true;
        ++failures_;
        Recover(connections_[client]);
        return false;
    }

private:
    bool Attempt(int client, long n) {
        PGconn* db = connections_[client];
        const Target& t = targets_[client];
        std::string id = NewRequestId(), balance = std::to_string(Balance(n));
        std::string lockMs = std::to_string(kLockTimeoutMs);
        std::vector<PGresult*> first;
        if (!Pipeline(db,
                      {{kBegin, {}},
                       {kLookup, {testsrv::kUserid, lockMs}},
                       {kClaim, {id}, 1},
                       {kLock, {kStore, t.accountNo, t.surname}}},
                      first)) {
            for (PGresult* r : first) PQclear(r);
            return false;
        }
        PGresult* caller = first[kLookup];
        PGresult* old = first.back();
        bool found =
            PQntuples(caller) == 1 && PQgetisnull(caller, 0, 0) == 0 && PQntuples(old) == 1;
        std::vector<std::string> before;
        for (int i = 0; found && i < 5; ++i) before.push_back(PQgetvalue(old, 0, i));
        for (PGresult* r : first) PQclear(r);
        if (!found) return false;
        std::vector<std::string> after{"Ann", "1 Bench St", "", "", balance};
        std::vector<std::string> audit{testsrv::kUserid, "127.0.0.1", kStore, "3",
                                       t.accountNo,      t.surname};
        audit.insert(audit.end(), before.begin(), before.end());
        audit.insert(audit.end(), after.begin(), after.end());
        std::vector<std::string> update = after;
        update.insert(update.end(), {kStore, t.accountNo, t.surname});
        std::vector<PGresult*> last;
        bool done = Pipeline(
            db, {{kUpdate, update}, {kAudit, audit}, {kReply, {id, reply_}, 3}, {kCommit, {}}},
            last);
        for (PGresult* r : last) PQclear(r);
        return done;
    }

    // Prepares every statement on a new or reset connection; false, with
    // the reason on stderr, when the connection or a statement failed.
    static bool Prepare(PGconn* db) {
        bool ok = PQstatus(db) == CONNECTION_OK && PQsetClientEncoding(db, "LATIN1") == 0;
        for (size_t i = 0; ok && i < std::size(kStatements); ++i) {
            PGresult* r = PQprepare(db, std::to_string(i).c_str(), kStatements[i], 0, nullptr);
            ok = PQresultStatus(r) == PGRES_COMMAND_OK;
            PQclear(r);
        }
        if (!ok) std::fprintf(stderr, "pg_bench: %s", PQerrorMessage(db));
        return ok;
    }

    // After a failed update (a lock time-out, a lost connection, the row
    // not found) the connection may still be in pipeline mode or inside an
    // open or aborted transaction, where every later BEGIN would fail:
    // leave pipeline mode and roll back, or reconnect and prepare again
    // when the connection is gone.
    static void Recover(PGconn* db) {
        // A sync of its own, in case the failure came before the
        // pipeline's, so that the results still due all come.
        if (PQpipelineStatus(db) != PQ_PIPELINE_OFF) PQpipelineSync(db);
        for (int i = 0; i < 64 && PQstatus(db) == CONNECTION_OK &&
                        PQpipelineStatus(db) != PQ_PIPELINE_OFF && PQexitPipelineMode(db) != 1;
             ++i)
            PQclear(PQgetResult(db));
        if (PQstatus(db) == CONNECTION_OK && PQpipelineStatus(db) == PQ_PIPELINE_OFF &&
            PQtransactionStatus(db) != PQTRANS_IDLE) {
            PGresult* r = PQexec(db, "ROLLBACK");
            PQclear(r);
        }
        if (PQstatus(db) == CONNECTION_OK && PQpipelineStatus(db) == PQ_PIPELINE_OFF &&
            PQtransactionStatus(db) == PQTRANS_IDLE)
            return;
        PQreset(db);
        Prepare(db);
    }

    enum Name { kBegin, kLookup, kClaim, kLock, kUpdate, kAudit, kReply, kCommit };
    static constexpr const char* kStatements[] = {
        "BEGIN",
        "SELECT (SELECT hash FROM velm_user WHERE userid = $1), set_config('lock_timeout', $2, "
        "true)",
        "INSERT INTO request_memory (id, at) VALUES ($1, now()) ON CONFLICT (id) DO NOTHING",
        "SELECT first_name, address1, address2, address3, balance FROM customer"
        " WHERE store = $1 AND account_no = $2 AND surname = $3 FOR UPDATE",
        "UPDATE customer SET first_name = $1, address1 = $2, address2 = $3, address3 = $4,"
        " balance = $5 WHERE store = $6 AND account_no = $7 AND surname = $8",
        "INSERT INTO audit (userid, peer, program, code, account_no, surname,"
        " first_name_before, address1_before, address2_before, address3_before, balance_before,"
        " first_name_after, address1_after, address2_after, address3_after, balance_after)"
        " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16)",
        "UPDATE request_memory SET reply = $2 WHERE id = $1",
        "COMMIT",
    };
    // A prepared statement's parameters; binary: a bit per parameter sent
    // as its bytes (the bytea ones).
    struct Call {
        Name name;
        std::vector<std::string> values;
        unsigned binary = 0;
    };

    // The calls in one pipeline, their results in out; false when one failed.
    static bool Pipeline(PGconn* db, const std::vector<Call>& calls, std::vector<PGresult*>& out) {
        bool ok = PQenterPipelineMode(db) == 1;
        for (const Call& call : calls) {
            std::vector<const char*> values;
            std::vector<int> lengths, formats;
            for (size_t i = 0; i < call.values.size(); ++i) {
                values.push_back(call.values[i].c_str());
                lengths.push_back(static_cast<int>(call.values[i].size()));
                formats.push_back((call.binary >> i) & 1);
            }
            std::string name = std::to_string(call.name);
            ok = ok && PQsendQueryPrepared(db, name.c_str(), static_cast<int>(values.size()),
                                           values.data(), lengths.data(), formats.data(), 0) == 1;
        }
        ok = ok && PQpipelineSync(db) == 1;
        // Each call's result and the null after it, then the sync's; a
        // failed call's followers come back aborted.
        for (size_t i = 0; ok && i < calls.size(); ++i) {
            PGresult* r = PQgetResult(db);
            ExecStatusType status = PQresultStatus(r);
            out.push_back(r);
            ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
            if (status == PGRES_FATAL_ERROR)
                std::fprintf(stderr, "pg_bench: %s", PQerrorMessage(db));
            if (PGresult* more = PQgetResult(db)) {
                PQclear(more);
                ok = false;
            }
        }
        for (size_t i = 0; i < 2 * calls.size() + 2; ++i) {
            PGresult* r = PQgetResult(db);
            bool sync = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
            PQclear(r);
            if (sync) break;
        }
        return PQexitPipelineMode(db) == 1 && ok;
    }

    const std::vector<Target>& targets_;
    std::string reply_;
    std::vector<PGconn*> connections_;
    std::atomic<long> failures_{0};
    bool ok_ = true;
};

// PostgreSQL's CPU per velmsrv update against per transaction of the
// prepared, pipelined libpq client running the same statements, at the most
// clients, phases alternated: what the server spends on the store's way of
// sending them against the best known way's. Both sides keep their
// connections, so no backend's start is counted in either.
void CompareServerCpu(Velmsrv& velmsrv, PipelinedLibpq& pipelined, pid_t postmaster) {
    if (postmaster <= 0) {
        std::fprintf(stderr, "pg_bench: the postmaster's process id could not be read\n");
        return;
    }
    int clients = kClientCounts[std::size(kClientCounts) - 1];
    auto update = [&](int c, long n) { return velmsrv.Update(c, n); };
    auto bare = [&](int c, long n) { return pipelined.Update(c, n); };
    auto perCall = [&](const std::function<bool(int, long)>& work) {
        return CpuPerCall([&] { return ServerCpuSeconds(postmaster); }, work, clients);
    };
    std::vector<double> ratios;
    for (int r = 0; r <= kRepetitions; ++r) {
        bool bareFirst = r % 2 == 0;
        double perTransaction = bareFirst ? perCall(bare) : 0;
        double perUpdate = perCall(update);
        if (!bareFirst) perTransaction = perCall(bare);
        pipelined.ReportFailures("server CPU");
        if (r == 0 || perTransaction <= 0 || perUpdate <= 0) continue;
        ratios.push_back(perUpdate / perTransaction);
        std::fprintf(stderr,
                     "repetition %d: PostgreSQL CPU per pipelined libpq transaction %.0f µs, per "
                     "velmsrv update %.0f µs\n",
                     r, perTransaction, perUpdate);
    }
    bench::PrintFigure("PostgreSQL CPU per velmsrv update at " + std::to_string(clients) +
                           " clients / per prepared, pipelined libpq transaction",
                       ratios, 1.0);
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
    std::string replyBytes(reinterpret_cast<const char*>(&reply), COMMAREA_LENGTH);
    PipelinedLibpq pipelined(uri, targets, replyBytes);
    if (pipelined.Ready()) {
        Sides bare{"pipelined libpq",
                   [&](int clients) {
                       double rate = Throughput(
                           [&](int c, long n) { return pipelined.Update(c, n); }, clients);
                       pipelined.ReportFailures((std::to_string(clients) + " client(s)").c_str());
                       return rate;
                   },
                   sides.server, sides.store};
        Compare(bare, {"velmsrv on PostgreSQL, updates",
                       "PostgreSQL store in process, updates",
                       "libpq prepared and pipelined, the same statements",
                       {0.7, 0.8, 0.85}});
    }
    CompareCarried(velmsrv, "velmsrv on PostgreSQL");
    CompareCpu(velmsrv, server.pid(), targets);
    if (pipelined.Ready()) CompareServerCpu(velmsrv, pipelined, Postmaster(cluster));
    return 0;
}
