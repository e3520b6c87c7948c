// The client's own windows against the bare library, side by side in one
// process, on whatever platform QT_QPA_PLATFORM names (offscreen or xcb):
//   autoupdate  a 50-transaction auto-update run, from Start to its last
//               confirmation / 50 sequential library round trips of updates
//               of one record (another sample than the run's own: a window
//               carries the balance it last saw, and the run's SMITH must
//               not change behind its back)
//   stall       the longest lateness of a message posted every millisecond
//               while 10 customer record dialogs read their record again and
//               again (milliseconds)
//   first       the same lateness in a program that has just started, from
//               the making of its queue until the reply of its first request
//               (made at once) is in, to a grpcs:// velmsrv, in a process of
//               its own each time, alternating with the same for the
//               embedded default (milliseconds)
// Usage: gui_bench autoupdate|stall|first LABEL [repetitions]
#include "autoupdate/autoupdate.h"
#include "bench/figure.h"
#include "bench/library.h"
#include "bench/userhome.h"
#include "custrecord/custrecord.h"
#include "shell/pelmic.h"
#include "tests/support/testenv.h"
#include "tests/support/velmsrvproc.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

enum : ULONG { UM_BARE_UPDATE = WM_USER + 40, UM_PROBE = WM_USER + 41 };

int g_done = 0;
int g_failed = 0;
long g_worstLateUs = 0;

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

long MicrosNow() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
        .count();
}

MRESULT EXPENTRY BenchWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == UM_PROBE) {
        long late = MicrosNow() - static_cast<long>(reinterpret_cast<intptr_t>(mp1));
        if (late > g_worstLateUs) g_worstLateUs = late;
        return 0;
    }
    if (msg != UM_BARE_UPDATE) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    _COMMAREA reply;
    if (!bench::Collect(reply)) ++g_failed;
    ++g_done;
    return 0;
}

// Dispatches until pred holds, waiting for each message as the program's
// own loop does (pred changes only with a message); false after ms.
template <typename Pred> bool RunUntil(Pred pred, int ms = 60000) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    QMSG qmsg;
    while (!pred()) {
        if (Clock::now() > end) return false;
        if (WinGetMsg(habMainThread, &qmsg, NULLHANDLE, 0, 0)) WinDispatchMsg(habMainThread, &qmsg);
    }
    return true;
}

// Dispatches whatever arrives within ms.
void Settle(int ms) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    QMSG qmsg;
    while (Clock::now() < end)
        if (WinPeekMsg(habMainThread, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE))
            WinDispatchMsg(habMainThread, &qmsg);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string FieldText(HWND hwndDlg, USHORT id) {
    char sz[64] = "";
    WinQueryWindowText(WinWindowFromID(hwndDlg, id), sizeof sz, sz);
    return sz;
}

// A customer record dialog showing SMITH, read the operator's way.
HWND RecordDialogShowingSmith() {
    HWND hwnd = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, CustRecordDlgProc, NULLHANDLE,
                           DLG_CUSTRECORD, nullptr);
    WinSetWindowText(WinWindowFromID(hwnd, ID_SURNAME), "SMITH");
    WinSendMsg(hwnd, WM_COMMAND, MPFROMSHORT(IDM_READ), MPFROM2SHORT(CMDSRC_MENU, FALSE));
    RunUntil([&] { return !FieldText(hwnd, ID_BALANCE).empty(); }, 20000);
    return hwnd;
}

double MedianOf(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double AutoUpdateRun(HWND hwndOwner) {
    HWND hwnd =
        WinLoadDlg(HWND_DESKTOP, hwndOwner, AutoUpdateDlgProc, NULLHANDLE, DLG_AUTOUPDATE, nullptr);
    auto* state = static_cast<_AUTO_UPDATE_STATE*>(WinQueryWindowPtr(hwnd, QWL_USER));
    Settle(50);
    Clock::time_point start = Clock::now();
    WinSendMsg(hwnd, WM_COMMAND, MPFROMSHORT(ID_AUTO_START),
               MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
    bool finished = RunUntil(
        [&] { return state->sListBoxIndex >= AUTO_TRANSACTION_COUNT && !state->fOutstanding; });
    double seconds = Seconds(start);
    WinDestroyWindow(hwnd);
    Settle(20);  // its widgets are deleted here, not in the round trips timed next
    return finished ? seconds : 0;
}

double SequentialUpdates(HWND hwndBench) {
    Clock::time_point start = Clock::now();
    for (int i = 0; i < AUTO_TRANSACTION_COUNT; ++i) {
        g_done = 0;
        _COMMAREA area = bench::UpdateJones(static_cast<int16_t>(100 + i));
        if (!bench::Request(hwndBench, UM_BARE_UPDATE, area)) return 0;
        if (!RunUntil([] { return g_done > 0; })) return 0;
    }
    return g_failed ? 0 : Seconds(start);
}

void AutoUpdateFigure(HWND hwndBench, const std::string& label, int repetitions) {
    HWND hwndOwner = RecordDialogShowingSmith();
    std::vector<double> runs, bare;
    for (int i = 0; i < repetitions; ++i) {
        // Alternating which side goes first evens out drifts of the machine.
        if (i % 2) bare.push_back(SequentialUpdates(hwndBench));
        runs.push_back(AutoUpdateRun(hwndOwner));
        if (i % 2 == 0) bare.push_back(SequentialUpdates(hwndBench));
    }
    WinDestroyWindow(hwndOwner);
    // BENCH_VERBOSE=1: each side's median per transaction too, in microseconds, to stderr.
    if (std::getenv("BENCH_VERBOSE"))
        std::fprintf(stderr, "per transaction: auto-update run %.1f us, round trip %.1f us\n",
                     MedianOf(runs) * 1e6 / AUTO_TRANSACTION_COUNT,
                     MedianOf(bare) * 1e6 / AUTO_TRANSACTION_COUNT);
    bench::PrintFigure("auto-update run / 50 round trips (" + label + ")",
                       bench::Ratios(runs, bare), 1.2);
}

// Posts UM_PROBE stamped with its sending time every millisecond while it
// lives.
class Probe {
public:
    explicit Probe(HWND hwnd)
        : thread_([this, hwnd] {
              while (!stop_) {
                  WinPostMsg(hwnd, UM_PROBE,
                             reinterpret_cast<MPARAM>(static_cast<intptr_t>(MicrosNow())), MPVOID);
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          }) {}
    ~Probe() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Ten dialogs read their record again and again while a probe thread posts
// a message stamped with its sending time every millisecond; each
// repetition is one second, its figure the worst lateness seen.
void StallFigure(HWND hwndBench, const std::string& label, int repetitions) {
    std::vector<HWND> dialogs;
    for (int i = 0; i < 10; ++i) dialogs.push_back(RecordDialogShowingSmith());
    auto probe = std::make_unique<Probe>(hwndBench);
    std::vector<double> worstMs;
    for (int r = 0; r < repetitions; ++r) {
        g_worstLateUs = 0;
        Clock::time_point end = Clock::now() + std::chrono::seconds(1);
        RunUntil([&] {
            for (HWND hwnd : dialogs) {
                if (FieldText(hwnd, ID_BALANCE).empty()) continue;
                WinSetWindowText(WinWindowFromID(hwnd, ID_BALANCE), "");
                WinSendMsg(hwnd, WM_COMMAND, MPFROMSHORT(IDM_READ),
                           MPFROM2SHORT(CMDSRC_MENU, FALSE));
            }
            return Clock::now() >= end;
        });
        worstMs.push_back(g_worstLateUs / 1000.0);
    }
    probe.reset();
    RunUntil(
        [&] {
            for (HWND hwnd : dialogs)
                if (FieldText(hwnd, ID_BALANCE).empty()) return false;
            return true;
        },
        20000);
    for (HWND hwnd : dialogs) WinDestroyWindow(hwnd);
    bench::PrintFigure("longest GUI stall ms, 10 dialogs reading (" + label + ")", worstMs, 16);
}

// One start in a process of its own (gui_bench first-run): the queue, a
// window and the probe, then at once a read of SMITH with the server's
// user; the longer of the queue's making (where the library starts opening
// the network endpoints) and the worst lateness until the reply is
// collected and a little after, in microseconds on standard output, or -1
// when no reply came or it was a failure.
int FirstRequestRun() {
    bench::UseOperatorHome();
    PmSetProgramResources(&pmresPelmic);
    habMainThread = WinInitialize(0);
    auto making = Clock::now();
    HMQ hmq = habMainThread ? WinCreateMsgQueue(habMainThread, 0) : NULLHANDLE;
    long queueUs = static_cast<long>(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - making).count());
    if (!hmq || !WinRegisterClass(habMainThread, "GuiBench", BenchWndProc, 0, 0)) return 1;
    HWND hwnd = WinCreateWindow(HWND_DESKTOP, "GuiBench", "", 0, 0, 0, 10, 10, NULLHANDLE, HWND_TOP,
                                1, nullptr, nullptr);
    g_worstLateUs = 0;
    g_done = 0;
    g_failed = 0;
    bool answered = false;
    {
        Probe probe(hwnd);
        _COMMAREA area = bench::ReadSmith();
        ZOVAPARMS p;
        std::memset(&p, 0, sizeof p);
        p.zova_call_type = ZOVA_CALL_REQUEST;
        std::memcpy(p.zova_program_name, "ZURURAVI", 8);
        CommPlaceBlankFilled(p.zova_userid, 8, testsrv::kUserid);
        CommPlaceBlankFilled(p.zova_password, 8, testsrv::kPassword);
        p.zova_commarea = &area;
        p.zova_commarea_length = COMMAREA_LENGTH;
        p.zova_async_notify.window_handle = hwnd;
        p.zova_message_id = UM_BARE_UPDATE;
        answered = QorExternalCall(&p) == QOR_OK && RunUntil([] { return g_done > 0; }, 20000) &&
                   g_failed == 0;
        Settle(50);
    }
    std::printf("%ld\n", answered ? std::max(queueUs, g_worstLateUs) : -1L);
    WinDestroyWindow(hwnd);
    return 0;
}

// The worst lateness, in ms, of one fresh process's first request to
// endpoint (empty: the embedded default); 0 when it failed.
double FirstRequestStall(const char* self, const std::string& endpoint, const std::string& ca) {
    if (endpoint.empty()) {
        unsetenv("PELMIC_SERVER");
        unsetenv("PELMIC_TLS_CA");
    } else {
        setenv("PELMIC_SERVER", endpoint.c_str(), 1);
        setenv("PELMIC_TLS_CA", ca.c_str(), 1);
    }
    std::string command = std::string(self) + " first-run x";
    FILE* child = popen(command.c_str(), "r");
    if (!child) return 0;
    long us = -1;
    if (std::fscanf(child, "%ld", &us) != 1) us = -1;
    pclose(child);
    return us > 0 ? us / 1000.0 : 0;
}

void FirstRequestFigure(const char* self, const std::string& label, int repetitions) {
    testsrv::Server server(testsrv::Server::Wire::Tls);
    if (!server.Start()) {
        std::fprintf(stderr, "velmsrv did not start:\n%s", server.Log().c_str());
        return;
    }
    std::vector<double> network, embedded;
    for (int i = 0; i < repetitions; ++i) {
        // Alternating which side goes first evens out drifts of the machine.
        if (i % 2) embedded.push_back(FirstRequestStall(self, "", ""));
        network.push_back(FirstRequestStall(self, server.Endpoint(), server.certs.caFile));
        if (i % 2 == 0) embedded.push_back(FirstRequestStall(self, "", ""));
    }
    // A start whose request failed is no measurement of it: any such start
    // leaves the figure without one rather than dropping the worst.
    size_t failed = std::count(network.begin(), network.end(), 0.0) +
                    std::count(embedded.begin(), embedded.end(), 0.0);
    if (failed) {
        std::fprintf(stderr, "gui_bench: %zu first requests got no reply or a failure\n", failed);
        network.clear();
    }
    std::erase(embedded, 0.0);
    std::printf("first request, embedded: longest GUI stall %.2f ms (median of %zu)\n",
                MedianOf(embedded), embedded.size());
    bench::PrintFigure("longest GUI-thread stall ms at the first network request (" + label + ")",
                       network, 4);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: gui_bench autoupdate|stall|first LABEL [repetitions]\n");
        return 2;
    }
    std::string what = argv[1], label = argv[2];
    int repetitions = argc > 3 ? std::atoi(argv[3]) : 7;
    setenv("PELMIC_BINARY_DIR", PELMIC_BINARY_DIR_DEFAULT, 0);
    if (what == "first-run") return FirstRequestRun();
    if (what == "first") {
        FirstRequestFigure(argv[0], label, repetitions);
        return 0;
    }
    bench::UseOperatorHome();
    PmSetProgramResources(&pmresPelmic);
    habMainThread = WinInitialize(0);
    if (!habMainThread || !WinCreateMsgQueue(habMainThread, 0) ||
        !WinRegisterClass(habMainThread, "GuiBench", BenchWndProc, 0, 0)) {
        std::fprintf(stderr, "the window layer could not start\n");
        return 1;
    }
    HWND hwndBench = WinCreateWindow(HWND_DESKTOP, "GuiBench", "", 0, 0, 0, 10, 10, NULLHANDLE,
                                     HWND_TOP, 1, nullptr, nullptr);
    if (what == "autoupdate") AutoUpdateFigure(hwndBench, label, repetitions);
    if (what == "stall") StallFigure(hwndBench, label, repetitions);
    WinDestroyWindow(hwndBench);
    return 0;
}
