// The library and the store against the least their work can cost, side by
// side in one process: Google Benchmark runs each pair with repetitions in
// random order, and every figure is the ratio of the two medians' sides,
// repetition by repetition.
//   read round trip (518, notification, 520) / a bare hand-off to a worker
//     and back to the GUI thread's queue + the same SELECT prepared once
//   update round trip / the same hand-off + BEGIN IMMEDIATE, the row read,
//     the UPDATE with its expected balance, the audit row, the request id
//     looked up and kept with its reply, COMMIT
//   a create in a store of 99,000 records / a create in a store of 10
//   10 and 100 reads, 10 updates outstanding / the bare pool, same count
#include "bench/bare.h"
#include "bench/figure.h"
#include "bench/library.h"
#include "bench/userhome.h"
#include "programs/store.h"
#include "pm/testing/pmtest.h"
#include "tests/support/testenv.h"
#include "stores/sqlite/sqlite.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

enum : ULONG { UM_LIBRARY_DONE = WM_USER + 7, UM_BARE_DONE = WM_USER + 9 };

HAB g_hab = NULLHANDLE;
HWND g_hwnd = NULLHANDLE;
int g_done = 0;
int g_failed = 0;
std::string g_dbPath;
_COMMAREA g_lastReply;

// The library's updates go to records of their own, one per update
// outstanding: a window's update carries the balance it last saw of that
// record, so two updates of one record outstanding at once, or the bare
// side updating SMITH in between, would be refused as lost updates.
constexpr int kUpdateRecords = 10;
char g_updateAccounts[kUpdateRecords][ACCOUNT_NO_WIDTH + 1];
char g_updateSurnames[kUpdateRecords][16];

MRESULT EXPENTRY BenchWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == UM_BARE_DONE) return ++g_done, MRESULT(0);
    if (msg != UM_LIBRARY_DONE) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    _COMMAREA reply;
    if (!bench::Collect(reply)) ++g_failed;
    ++g_done;
    g_lastReply = reply;
    benchmark::DoNotOptimize(reply);
    return 0;
}

using bench::ReadSmith;
using bench::UpdateSmith;

_COMMAREA UpdateOwn(int i, int16_t balance) {
    return bench::Update(g_updateAccounts[i], g_updateSurnames[i], balance);
}

bool Issue(_COMMAREA area) { return bench::Request(g_hwnd, UM_LIBRARY_DONE, area); }

// Dispatches until count completions have been handled.
void AwaitDone(int count) {
    QMSG qmsg;
    while (g_done < count && WinGetMsg(g_hab, &qmsg, NULLHANDLE, 0, 0))
        WinDispatchMsg(g_hab, &qmsg);
}

void LibraryRequests(benchmark::State& state, bool fUpdate) {
    int count = static_cast<int>(state.range(0));
    if (fUpdate && count > kUpdateRecords) return state.SkipWithError("too few records");
    int16_t balance = 0;
    g_failed = 0;
    for (auto _ : state) {
        g_done = 0;
        ++balance;
        for (int i = 0; i < count; ++i)
            if (!Issue(fUpdate ? UpdateOwn(i, balance % 1000) : ReadSmith()))
                return state.SkipWithError("518 refused");
        AwaitDone(count);
    }
    if (g_failed) state.SkipWithError("a request failed");
}

void BareRequests(benchmark::State& state, bench::BareKind kind, int workers) {
    int count = static_cast<int>(state.range(0));
    bench::BarePool pool(g_dbPath, kind, workers, g_hwnd, UM_BARE_DONE);
    if (!pool.Ok()) return state.SkipWithError("bare pool could not open the database");
    int16_t balance = 0;
    for (auto _ : state) {
        g_done = 0;
        for (int i = 0; i < count; ++i)
            pool.Submit(kind == bench::BareKind::Read ? ReadSmith()
                                                      : UpdateSmith(++balance % 1000));
        AwaitDone(count);
    }
    if (pool.Failures()) state.SkipWithError("a bare request failed");
}

// Creates the library's own records to update, through the library.
bool MakeUpdateRecords() {
    for (int i = 0; i < kUpdateRecords; ++i) {
        std::snprintf(g_updateSurnames[i], sizeof g_updateSurnames[i], "BENCH%02d", i);
        g_done = g_failed = 0;
        _COMMAREA area = testarea::Request('1', {.surname = g_updateSurnames[i], .firstName = "Ann"});
        if (!Issue(area)) return false;
        AwaitDone(1);
        if (g_failed) return false;
        std::string accountNo = testarea::AccountNo(g_lastReply);
        std::snprintf(g_updateAccounts[i], sizeof g_updateAccounts[i], "%s", accountNo.c_str());
    }
    return true;
}

void LibraryRead(benchmark::State& s) { LibraryRequests(s, false); }
void LibraryUpdate(benchmark::State& s) { LibraryRequests(s, true); }
// The library runs four workers; the bare pool for many requests too.
void BareRead(benchmark::State& s) {
    BareRequests(s, bench::BareKind::Read, s.range(0) > 1 ? 4 : 1);
}
void BareUpdate(benchmark::State& s) {
    BareRequests(s, bench::BareKind::Update, s.range(0) > 1 ? 4 : 1);
}

// ---- creates in a full and in a nearly empty store --------------------------

struct CreateStore {
    std::string path;
    std::unique_ptr<programs::Store> store;
    int records = 0;
};

std::map<int, CreateStore> g_createStores;

// A store file whose store ZURURAVI holds records 00001..records (the
// samples among them) but every gapEvery-th (0: none) and whose counter
// stands at the last of them.
bool FillStore(const std::string& path, int records, int gapEvery) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return sqlite3_close(db), false;
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO customer VALUES ('ZURURAVI', ?, ?, 'Ann', 'a', 'b', 'c', 1)",
                       -1, &ins, nullptr);
    bool ok = ins != nullptr;
    for (int n = static_cast<int>(programs::SampleCustomers().size()) + 1; ok && n <= records;
         ++n) {
        if (gapEvery && n % gapEvery == 0) continue;
        char szNo[12], szName[20];
        std::snprintf(szNo, sizeof szNo, "%05d", n);
        std::snprintf(szName, sizeof szName, "FILL%05d", n);
        sqlite3_bind_text(ins, 1, szNo, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 2, szName, -1, SQLITE_TRANSIENT);
        ok = sqlite3_step(ins) == SQLITE_DONE;
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    std::string counter = "INSERT OR REPLACE INTO account_counter VALUES ('ZURURAVI', " +
                          std::to_string(records) + ")";
    ok = ok && sqlite3_exec(db, counter.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// Puts the counter back, so that every create sees the same store.
void ResetCounter(const CreateStore& cs) {
    sqlite3* db = nullptr;
    if (sqlite3_open(cs.path.c_str(), &db) == SQLITE_OK) {
        std::string sql = "UPDATE account_counter SET last = " + std::to_string(cs.records) +
                          " WHERE store = 'ZURURAVI'";
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
}

const programs::Caller kBench{"BENCH", "bench"};

// A store of that many records; with the last number, 99999, every 100th
// number is free (a thousand of them, spread), and one create and delete
// have been made, so that the store has found its free numbers once.
CreateStore* StoreWith(int records) {
    auto it = g_createStores.find(records);
    if (it != g_createStores.end()) return &it->second;
    CreateStore cs;
    cs.records = records;
    cs.path = testenv::MakeTempDir("pelmic-bench") + "/records.db";
    std::string error;
    cs.store = stores::OpenSqliteStore(cs.path, 5000, error);
    bool exhausted = records == 99999;
    if (!cs.store || !FillStore(cs.path, records, exhausted ? 100 : 0)) return nullptr;
    programs::Customer c;
    c.surname = "FIRSTONE";
    if (exhausted && (cs.store->Create("ZURURAVI", c, kBench, {}) != programs::StoreResult::Ok ||
                      cs.store->Delete("ZURURAVI", c.accountNo, c.surname, kBench, {}) !=
                          programs::StoreResult::Ok))
        return nullptr;
    return &g_createStores.emplace(records, std::move(cs)).first->second;
}

void Create(benchmark::State& state) {
    CreateStore* cs = StoreWith(static_cast<int>(state.range(0)));
    if (!cs) return state.SkipWithError("store not filled");
    for (auto _ : state) {
        programs::Customer c;
        c.surname = "NEWCOMER";
        c.firstName = "Ann";
        if (cs->store->Create("ZURURAVI", c, kBench, programs::Bounds{}) !=
            programs::StoreResult::Ok)
            return state.SkipWithError("create failed");
        state.PauseTiming();
        cs->store->Delete("ZURURAVI", c.accountNo, c.surname, kBench, programs::Bounds{});
        ResetCounter(*cs);
        state.ResumeTiming();
    }
}

BENCHMARK(LibraryRead)->Name("read/library")->Arg(1)->UseRealTime();
BENCHMARK(BareRead)->Name("read/bare")->Arg(1)->UseRealTime();
BENCHMARK(LibraryUpdate)->Name("update/library")->Arg(1)->UseRealTime();
BENCHMARK(BareUpdate)->Name("update/bare")->Arg(1)->UseRealTime();
BENCHMARK(Create)->Name("create/full")->Arg(99000)->UseRealTime();
BENCHMARK(Create)->Name("create/small")->Arg(10)->UseRealTime();
BENCHMARK(Create)->Name("create/exhausted")->Arg(99999)->UseRealTime();
BENCHMARK(LibraryRead)->Name("reads10/library")->Arg(10)->UseRealTime();
BENCHMARK(BareRead)->Name("reads10/bare")->Arg(10)->UseRealTime();
BENCHMARK(LibraryRead)->Name("reads100/library")->Arg(100)->UseRealTime();
BENCHMARK(BareRead)->Name("reads100/bare")->Arg(100)->UseRealTime();
BENCHMARK(LibraryUpdate)->Name("updates10/library")->Arg(10)->UseRealTime();
BENCHMARK(BareUpdate)->Name("updates10/bare")->Arg(10)->UseRealTime();

// Collects the time of every repetition under its benchmark's name and
// prints nothing itself.
class Collector : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration) continue;
            if (run.error_occurred)
                errors.push_back(run.run_name.function_name + ": " + run.error_message);
            else
                times[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
        }
    }
    std::vector<double> Ratio(const std::string& name, const std::string& a, const std::string& b) {
        return bench::Ratios(times[name + "/" + a], times[name + "/" + b]);
    }
    std::map<std::string, std::vector<double>> times;
    std::vector<std::string> errors;
};

}  // namespace

int main(int argc, char** argv) {
    bench::UseOperatorHome();
    g_hab = pmtest::Start();
    if (!g_hab || !WinRegisterClass(g_hab, "QorvelmBench", BenchWndProc, 0, 0)) {
        std::fprintf(stderr, "the window layer could not start\n");
        return 1;
    }
    g_hwnd = WinCreateWindow(HWND_DESKTOP, "QorvelmBench", "", 0, 0, 0, 10, 10, NULLHANDLE,
                             HWND_TOP, 1, nullptr, nullptr);
    // The first request creates the database with its samples.
    g_done = 0;
    if (!Issue(ReadSmith())) return std::fprintf(stderr, "518 refused\n"), 1;
    AwaitDone(1);
    if (!MakeUpdateRecords()) return std::fprintf(stderr, "the records to update could not be made\n"), 1;
    g_dbPath = std::string(std::getenv("XDG_DATA_HOME")) + "/pelmic/records.db";

    std::vector<char*> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=11";
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    char minTime[] = "--benchmark_min_time=0.2";
    args.insert(args.begin() + 1, {repetitions, interleave, minTime});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    for (const std::string& e : collector.errors) std::fprintf(stderr, "%s\n", e.c_str());
    // BENCH_VERBOSE=1: each side's times too, in microseconds, to stderr.
    if (std::getenv("BENCH_VERBOSE"))
        for (const auto& [name, times] : collector.times) {
            std::fprintf(stderr, "%-20s", name.c_str());
            for (double t : times) std::fprintf(stderr, " %9.1f", t / 1000);
            std::fprintf(stderr, "\n");
        }

    using bench::PrintFigure;
    PrintFigure("read round trip / bare hand-off + SELECT",
                collector.Ratio("read", "library", "bare"), 1.3);
    PrintFigure("update round trip / bare UPDATE", collector.Ratio("update", "library", "bare"),
                1.2);
    PrintFigure("create with 99000 / create with 10", collector.Ratio("create", "full", "small"),
                1.5);
    PrintFigure("create after the counter reached 99999 / create with 10",
                collector.Ratio("create", "exhausted", "small"), 1.5);
    PrintFigure("10 reads outstanding / bare", collector.Ratio("reads10", "library", "bare"), 1.5);
    PrintFigure("100 reads outstanding / bare", collector.Ratio("reads100", "library", "bare"),
                1.3);
    PrintFigure("10 updates outstanding / bare", collector.Ratio("updates10", "library", "bare"),
                1.5);
    WinDestroyWindow(g_hwnd);
    return 0;
}
