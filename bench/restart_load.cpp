// restart_load: what the operators of a record server killed and restarted
// under load are told, against what the store holds. Eight windows of one
// process create records through the library without pause (time-out 5 s)
// while velmsrv is killed with SIGKILL and started again on its port 20
// times, each within a second; then every create's answer is compared with
// the store. A second run drops the first reply of 100 creates through a
// relay. Bounded in count and time; prints one line per figure.
//
//   restart_load sqlite|postgres
#include "commarea/commarea.h"
#include "qorvelm/qorvelm.h"
#include "tests/support/area.h"
#include "tests/support/libclient.h"
#include "tests/support/pgtest.h"
#include "tests/support/relay.h"
#include "tests/support/sqlquery.h"
#include "tests/support/testenv.h"
#include "tests/support/velmsrvproc.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWindows = 8;
// With the pauses in the killer thread this fixes the load at about 9 s (500 ms + 20 x 400 ms +
// 500 ms) plus the time the server is down.
constexpr int kKills = 20;

_COMMAREA Create(const std::string& surname) {
    return testarea::Request('1', {.surname = surname.c_str(), .firstName = "Ann"});
}

// How many audit rows of creates and records each surname has in the store.
struct Held {
    // Filled from GROUP BY queries, so a surname without rows has no entry, and a missing key
    // means zero.
    std::map<std::string, int> records, creates;
};

struct Tally {
    // A create answered QOR_OK but with a refusal verdict is kept here as 0xFFFF, so that
    // comparing with QOR_OK finds just the creates reported as done.
    std::map<std::string, uint16_t> answered;  // surname -> result (QOR_OK: done)
    // Counts the raw result codes, so refused creates are still counted under QOR_OK here.
    std::map<int, int> byResult;
    int refusedDone = 0;  // QOR_OK with a refusal verdict
};

// What differs between the two databases: the URL handed to the server, and a way to read the rows
// without asking that server.
class Store {
public:
    virtual ~Store() = default;
    virtual std::string Url() = 0;
    virtual Held Holdings() = 0;
};

class SqliteStore final : public Store {
public:
    explicit SqliteStore(const std::string& path) : path_(path) {}
    std::string Url() override { return ""; }
    Held Holdings() override {
        Held held;
        // Opened read-only, so that taking the count cannot change the store being judged.
        sqlite3* db = nullptr;
        sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        Collect(db, "SELECT surname, count(*) FROM customer GROUP BY surname", held.records);
        Collect(db, "SELECT surname, count(*) FROM audit WHERE code = '1' GROUP BY surname",
                held.creates);
        sqlite3_close(db);
        return held;
    }
    std::string path_;

private:
    // Expects two columns, surname and count. The text SQLite returns lasts just until the next
    // step, so it is copied into the map's key at once.
    static void Collect(sqlite3* db, const char* sql, std::map<std::string, int>& out) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW)
            out[reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))] =
                sqlite3_column_int(stmt, 1);
        // The statement has to be finalized before Holdings closes the connection; sqlite3_close
        // refuses while one is still open.
        sqlite3_finalize(stmt);
    }
};

class PostgresStore final : public Store {
public:
    // Starts a private cluster, creates the database under its owner role, then has velmsrv create
    // the tables and grant the serving role. Each step needs the one before; the first failure
    // ends it with the reason in error.
    bool Make(std::string& error) {
        std::string dir = testenv::MakeTempDir("pelmic-restart");
        if (!cluster_.MakePrivate(dir + "/state", error) ||
            !cluster_.Exec("postgres", "pelmic_admin", "CREATE DATABASE records OWNER pelmic_owner",
                           error))
            return false;
        std::string output;
        // On a nonzero exit the comma expression moves the command's output into error and yields
        // false.
        return testsrv::RunVelmsrv({"store", "init", "--store",
                                    cluster_.Uri("records", "pelmic_owner"), "--grant",
                                    "pelmic_serve"},
                                   "", output) == 0 ||
               (error = output, false);
    }
    // The server connects as the serving role, while Collect reads as the owner.
    std::string Url() override { return cluster_.Uri("records", "pelmic_serve"); }
    Held Holdings() override {
        Held held;
        Collect("SELECT surname, count(*) FROM customer GROUP BY surname", held.records);
        Collect("SELECT surname, count(*) FROM audit WHERE code = '1' GROUP BY surname",
                held.creates);
        return held;
    }

private:
    void Collect(const char* sql, std::map<std::string, int>& out) {
        PGconn* db = PQconnectdb(cluster_.Uri("records", "pelmic_owner").c_str());
        PGresult* r = PQexec(db, sql);
        for (int i = 0; i < PQntuples(r); ++i)
            out[PQgetvalue(r, i, 0)] = std::atoi(PQgetvalue(r, i, 1));
        PQclear(r);
        PQfinish(db);
    }
    pgtest::Cluster cluster_;
};

// Creates from kWindows windows, one outstanding each, until stop; each
// answer is kept under its surname.
Tally Drive(const std::atomic<bool>& stop, const char* prefix) {
    Tally tally;
    // A window with an entry here is waiting for its answer; one without is free to send.
    std::map<HWND, std::string> outstanding;
    std::vector<HWND> windows;
    for (int i = 0; i < kWindows; ++i) windows.push_back(testlib::NewWindow());
    testlib::Forget();
    size_t seen = 0;
    int next = 0;
    // After stop no new create is sent, but the loop runs on until each one sent has its answer;
    // otherwise creates could be in the store with no answer to compare.
    while (!stop || !outstanding.empty()) {
        for (HWND hwnd : windows) {
            if (stop || outstanding.count(hwnd)) continue;
            // The number advances even when Send fails, so no surname is used twice in a run. More
            // than one row under a surname therefore means that one create was applied more than
            // once.
            std::string surname = prefix + std::to_string(next++);
            if (testlib::Send(hwnd, "ZURURAVI", Create(surname)) == QOR_OK)
                outstanding[hwnd] = surname;
        }
        testlib::WaitFor(seen + 1, 200);
        const auto& replies = testlib::Replies();
        // The replies pile up in one list; seen stays across passes, so each is tallied once even
        // when several arrive during one wait.
        for (; seen < replies.size(); ++seen) {
            const testlib::Collected& c = replies[seen];
            // A reply is matched to its create through its window, which works because a window
            // has one request at a time. Erasing the entry frees the window for the next.
            std::string surname = outstanding[c.hwnd];
            outstanding.erase(c.hwnd);
            tally.answered[surname] = c.rc;
            ++tally.byResult[c.rc];
            if (c.rc == QOR_OK && c.reply.chReturnValue == COMM_VERDICT_REFUSED) {
                ++tally.refusedDone;
                tally.answered[surname] = 0xFFFF;
            }
        }
    }
    testlib::DestroyWindows();
    return tally;
}

void Report(const char* what, const Tally& tally, const Held& held, const char* prefix) {
    int acknowledged = 0, lost = 0, twice = 0, failedApplied = 0, unknownApplied = 0;
    for (const auto& [surname, rc] : tally.answered) {
        bool there = held.records.count(surname) != 0;
        int creates = held.creates.count(surname) ? held.creates.at(surname) : 0;
        // Either sign is enough, two audit rows or two records, and a surname showing both still
        // counts once.
        if (creates > 1 || (held.records.count(surname) && held.records.at(surname) > 1)) ++twice;
        if (rc == QOR_OK) {
            ++acknowledged;
            if (!there) ++lost;
        } else if (rc == QOR_ERR_OUTCOME_UNKNOWN) {
            // An unknown outcome may rightly go either way, so it is counted apart from failures.
            // A refused create, kept as 0xFFFF, falls to the last branch and counts there if its
            // record exists.
            unknownApplied += there;
        } else if (there) {
            ++failedApplied;
        }
    }
    // Counted from the store's side, by prefix, because the second run's creates land in the same
    // store as the first's.
    int stored = 0;
    for (const auto& [surname, n] : held.records)
        if (surname.rfind(prefix, 0) == 0) stored += n;
    // Other failures are what remains: of 1000 answers with 960 done, 5 refused and 30 unknown, 5
    // are left.
    std::printf("%s: %zu creates, %d done, %d OUTCOME_UNKNOWN (%d of them applied), %d refused, "
                "%d other failures; done but lost %d, applied twice %d, reported failed but "
                "applied %d; %d in the store\n",
                what, tally.answered.size(), acknowledged,
                tally.byResult.count(QOR_ERR_OUTCOME_UNKNOWN)
                    ? tally.byResult.at(QOR_ERR_OUTCOME_UNKNOWN)
                    : 0,
                unknownApplied, tally.refusedDone,
                static_cast<int>(tally.answered.size()) - acknowledged - tally.refusedDone -
                    (tally.byResult.count(QOR_ERR_OUTCOME_UNKNOWN)
                         ? tally.byResult.at(QOR_ERR_OUTCOME_UNKNOWN)
                         : 0),
                lost, twice, failedApplied, stored);
    for (const auto& [rc, n] : tally.byResult) std::printf("  result %d: %d\n", rc, n);
}

}  // namespace

int main(int argc, char** argv) {
    bool postgres = argc > 1 && std::strcmp(argv[1], "postgres") == 0;
    setenv("PELMIC_BINARY_DIR", PELMIC_BINARY_DIR_DEFAULT, 0);
    testlib::StartFresh();
    std::unique_ptr<Store> store;
    std::string error;
    if (postgres) {
        auto pg = std::make_unique<PostgresStore>();
        if (!pg->Make(error)) return std::fprintf(stderr, "restart_load: %s\n", error.c_str()), 1;
        store = std::move(pg);
    }
    // The order differs by database: the PostgreSQL store must exist before the server is given
    // its URL, whereas the SQLite store takes its path from the server.
    testsrv::Server server(testsrv::Server::Wire::Plain, "localhost", store ? store->Url() : "");
    if (!store) store = std::make_unique<SqliteStore>(server.storePath);
    if (!server.Start()) return std::fprintf(stderr, "restart_load: %s\n", server.Log().c_str()), 1;
    setenv("PELMIC_SERVER", server.Endpoint().c_str(), 1);
    setenv("PELMIC_TIMEOUT", "5", 1);
    // The library's reasons, by the hundred, go to the file named (or nowhere).
    const char* log = std::getenv("RESTART_LOAD_LOG");
    // Redirected after the start-up checks, so that their messages still reach the terminal; the
    // figures go to stdout.
    if (!std::freopen(log ? log : "/dev/null", "w", stderr)) return 1;

    // stop goes from the killer to Drive, finished from main to the killer. downMs needs no lock:
    // its last entry is written before stop is set, and main reads it after Drive has seen stop.
    std::atomic<bool> stop{false}, finished{false};
    std::vector<double> downMs;
    std::thread killer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        for (int i = 0; i < kKills; ++i) {
            server.Signal(SIGKILL);
            auto killed = Clock::now();
            // The old process has to be gone before its successor takes the same port, which keeps
            // PELMIC_SERVER valid across restarts.
            server.Wait();
            if (!server.Start(server.port)) break;
            downMs.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - killed).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        stop = true;
        // The server dies with the thread that started it (its parent-death
        // signal), so this one waits for the end of the run.
        while (!finished) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    });
    Tally tally = Drive(stop, "K");
    double worst = 0;
    for (double ms : downMs) worst = std::max(worst, ms);
    std::printf("%s, %zu kills, each down at most %.0f ms\n", postgres ? "PostgreSQL" : "SQLite",
                downMs.size(), worst);
    Report("kill -9 under load", tally, store->Holdings(), "K");
    std::fflush(stdout);

    testrelay::Relay relay(server.port);
    setenv("PELMIC_SERVER", relay.Endpoint().c_str(), 1);
    Tally dropped;
    {
        HWND hwnd = testlib::NewWindow();
        _COMMAREA reply{};
        testlib::Call("ZURURAVI", testarea::Request('2', {.surname = "SMITH"}), reply);
        for (int i = 0; i < 100; ++i) {
            // Armed anew before each create, so that every one of the 100 meets a dropped reply.
            relay.DropReplies(1, std::chrono::milliseconds(20));
            std::string surname = "D" + std::to_string(i);
            uint16_t rc = testlib::Call("ZURURAVI", Create(surname), reply);
            bool refused = rc == QOR_OK && reply.chReturnValue == COMM_VERDICT_REFUSED;
            dropped.answered[surname] = refused ? 0xFFFF : rc;
            ++dropped.byResult[rc];
            dropped.refusedDone += refused;
        }
        (void)hwnd;
    }
    std::printf("relay dropped %d first replies\n", relay.dropped());
    Report("first reply dropped", dropped, store->Holdings(), "D");
    unsetenv("PELMIC_SERVER");
    // Set after the last use of the server, which must outlive the second run; the join then comes
    // before the variables the thread holds by reference go away.
    finished = true;
    killer.join();
    return 0;
}
