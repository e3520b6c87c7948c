// The embedded round trip (518, notification through the queue, 520)
// against a bare hand-off of the same 131 bytes to a thread and back,
// measured side by side and printed as a ratio.
#include "qorvelm/qorvelm.h"
#include "commarea/commfield.h"
#include "tests/support/testenv.h"
#include "pm/testing/pmtest.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

// The library posts whatever notification the caller names; this is the
// client's number for a read.
enum : ULONG { UM_NOTIFY_READ = WM_USER + 7 };

namespace {

HAB g_hab = NULLHANDLE;
bool g_collected = false;
_COMMAREA g_reply;

MRESULT EXPENTRY BenchWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg != UM_NOTIFY_READ) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    ZOVAPARMS p;
    std::memset(&p, 0, sizeof p);
    p.zova_call_type = ZOVA_CALL_COLLECT;
    p.zova_commarea = &g_reply;
    p.zova_commarea_length = COMMAREA_LENGTH;
    g_collected = QorExternalCall(&p) == QOR_OK;
    return 0;
}

_COMMAREA ReadSmith() {
    _COMMAREA a;
    std::memset(&a, 0, sizeof a);
    a.chServerState = COMM_REQ_READ;
    a.chReturnValue = COMM_REQUEST_MARK;
    CommSetKeySize(&a, 5, KEYSIZE_HIGH_FIRST);
    CommCopyZeroFilled(a.szSurname, "SMITH");
    return a;
}

void EmbeddedRoundTrip(benchmark::State& state) {
    HWND hwnd = WinCreateWindow(HWND_DESKTOP, "QorvelmBench", "", 0, 0, 0, 10, 10, NULLHANDLE,
                                HWND_TOP, 1, nullptr, nullptr);
    _COMMAREA area = ReadSmith();
    for (auto _ : state) {
        ZOVAPARMS p;
        std::memset(&p, 0, sizeof p);
        p.zova_call_type = ZOVA_CALL_REQUEST;
        std::memcpy(p.zova_program_name, "ZURURAVI", 8);
        p.zova_commarea = &area;
        p.zova_commarea_length = COMMAREA_LENGTH;
        p.zova_async_notify.window_handle = hwnd;
        p.zova_message_id = UM_NOTIFY_READ;
        if (QorExternalCall(&p) != QOR_OK) {
            state.SkipWithError("518 refused");
            break;
        }
        g_collected = false;
        QMSG qmsg;
        while (!g_collected && WinGetMsg(g_hab, &qmsg, NULLHANDLE, 0, 0)) WinDispatchMsg(g_hab, &qmsg);
        benchmark::DoNotOptimize(g_reply);
    }
    WinDestroyWindow(hwnd);
}

// The least a hand-off to a worker and back can cost: the same bytes through
// a mutex and two condition variables.
void ThreadHandOff(benchmark::State& state) {
    std::mutex mutex;
    std::condition_variable toWorker, toCaller;
    bool request = false, reply = false, stop = false;
    _COMMAREA shared, result;
    std::thread worker([&] {
        std::unique_lock lock(mutex);
        for (;;) {
            toWorker.wait(lock, [&] { return request || stop; });
            if (stop) return;
            request = false;
            std::memcpy(&result, &shared, sizeof shared);
            reply = true;
            toCaller.notify_one();
        }
    });
    _COMMAREA area = ReadSmith();
    for (auto _ : state) {
        std::unique_lock lock(mutex);
        std::memcpy(&shared, &area, sizeof area);
        request = true;
        toWorker.notify_one();
        toCaller.wait(lock, [&] { return reply; });
        reply = false;
        benchmark::DoNotOptimize(result);
    }
    {
        std::lock_guard lock(mutex);
        stop = true;
    }
    toWorker.notify_one();
    worker.join();
}

BENCHMARK(EmbeddedRoundTrip)->UseRealTime();
BENCHMARK(ThreadHandOff)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    testenv::UseFreshHome();
    g_hab = pmtest::Start();
    if (!g_hab || !WinRegisterClass(g_hab, "QorvelmBench", BenchWndProc, 0, 0)) {
        std::fprintf(stderr, "the window layer could not start\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double roundTrip = reporter.times["EmbeddedRoundTrip/real_time"];
    double handOff = reporter.times["ThreadHandOff/real_time"];
    if (roundTrip > 0 && handOff > 0)
        std::printf("embedded round trip / thread hand-off: %.1f\n", roundTrip / handOff);
    benchmark::Shutdown();
    return 0;
}
