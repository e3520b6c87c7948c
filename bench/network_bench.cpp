// The network round trip through the library (518, notification, 520) to a
// real velmsrv on loopback, against a raw asynchronous gRPC unary echo of
// the same 131 bytes (echo_bench), in the same run, plaintext and then TLS:
// rounds of each in turn, the p50 and p99 of every round and their ratios,
// the median round printed. Targets: the library's p50 at most 1.2 times
// the echo's, its p99 at most 1.3 times. Then the same round trip with two
// servers listed against one: p50 at most 1.1 times, p99 at most 1.2.
#include "bench/echoprocess.h"
#include "bench/figure.h"
#include "bench/latency.h"
#include "commarea/commfield.h"
#include "qorvelm/qorvelm.h"
#include "pm/testing/pmtest.h"
#include "tests/support/testenv.h"
#include "tests/support/velmsrvproc.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr ULONG kNotify = WM_USER + 7;
// Set by the window procedure and polled by RoundTrip's message loop; g_rc holds the return code
// of the same collect.
bool g_collected = false;
uint16_t g_rc = 0;
_COMMAREA g_reply;

// Collects the reply while handling the notification, so the timed trip includes the collect.
// g_collected is set even when the collect fails, so that RoundTrip's loop ends and the failure is
// seen through g_rc.
MRESULT EXPENTRY BenchWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg != kNotify) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    ZOVAPARMS p;
    std::memset(&p, 0, sizeof p);
    p.zova_call_type = ZOVA_CALL_COLLECT;
    p.zova_commarea = &g_reply;
    p.zova_commarea_length = COMMAREA_LENGTH;
    g_rc = QorExternalCall(&p);
    g_collected = true;
    return 0;
}

_COMMAREA ReadSmith() {
    _COMMAREA a;
    std::memset(&a, 0, sizeof a);
    a.chServerState = COMM_REQ_READ;
    a.chReturnValue = COMM_REQUEST_MARK;
    // 5 is the length of SMITH.
    CommSetKeySize(&a, 5, KEYSIZE_HIGH_FIRST);
    CommCopyZeroFilled(a.szSurname, "SMITH");
    return a;
}

// Makes one request and dispatches messages until its reply is collected, so only one request is
// outstanding at a time.
bool RoundTrip(HAB hab, HWND hwnd, _COMMAREA& area) {
    ZOVAPARMS p;
    std::memset(&p, 0, sizeof p);
    p.zova_call_type = ZOVA_CALL_REQUEST;
    std::memcpy(p.zova_program_name, "ZURURAVI", 8);
    // Exactly eight bytes are copied without a terminator, hence the blanks that pad the user id.
    std::memcpy(p.zova_userid, "OPER1   ", 8);
    std::memcpy(p.zova_password, testsrv::kPassword, 8);
    p.zova_commarea = &area;
    p.zova_commarea_length = COMMAREA_LENGTH;
    p.zova_async_notify.window_handle = hwnd;
    p.zova_message_id = kNotify;
    if (QorExternalCall(&p) != QOR_OK) return false;
    // The previous trip left this true; without the reset the loop would end at once and return
    // that trip's g_rc.
    g_collected = false;
    QMSG qmsg;
    while (!g_collected && WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &qmsg);
    return g_rc == QOR_OK;
}

// echo_bench, kept up for the rounds: it answers "P50 P99" to each line
// "echo N" (its own echo) or "velmsrv N" (raw calls of the server's Read).
class EchoBench {
public:
    bool Start(const testsrv::Server& server, const std::string& areaFile) {
        std::string target = "127.0.0.1:" + std::to_string(server.port);
        std::vector<std::string> args{target, testsrv::kUserid, testsrv::kPassword, areaFile};
        if (!server.certs.certFile.empty())
            args.insert(args.end(),
                        {server.certs.certFile, server.certs.keyFile, server.certs.caFile});
        return process_.Start(args);
    }
    bool Round(const char* kind, int count, double& p50, double& p99) {
        std::fprintf(process_.to, "%s %d\n", kind, count);
        std::fflush(process_.to);
        return std::fscanf(process_.from, "%lf %lf", &p50, &p99) == 2;
    }

private:
    bench::EchoProcess process_;
};

void WriteArea(const std::string& path, const _COMMAREA& area) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(&area, 1, sizeof area, f);
    std::fclose(f);
}

// Takes the upper middle value for an even count, without averaging: index 4 of 9, index 5 of 10.
// It sorts a copy, so the caller's vectors stay in round order, which Ratios needs to pair them by
// index.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The medians of each side's rounds, and the rounds' ratios.
struct Rounds {
    std::vector<double> lib50, lib99, echo50, echo99, raw50, raw99;
};

// Rounds of the library, the echo and raw velmsrv calls in turn, on wire.
bool Measure(HAB hab, testsrv::Server::Wire wire, int rounds, int count, Rounds& out) {
    testsrv::Server server(wire, "localhost");
    if (!server.Start()) {
        std::fprintf(stderr, "velmsrv did not start:\n%s", server.Log().c_str());
        return false;
    }
    setenv("PELMIC_SERVER", server.Endpoint().c_str(), 1);
    if (wire == testsrv::Server::Wire::Tls) setenv("PELMIC_TLS_CA", server.certs.caFile.c_str(), 1);
    HWND hwnd = WinCreateWindow(HWND_DESKTOP, "NetworkBench", "", 0, 0, 0, 10, 10, NULLHANDLE,
                                HWND_TOP, 1, nullptr, nullptr);
    _COMMAREA area = ReadSmith();
    WriteArea(server.dir + "/read.area", area);
    EchoBench echo;
    if (!echo.Start(server, server.dir + "/read.area")) {
        std::fprintf(stderr, "echo_bench did not start\n");
        return false;
    }
    bool failed = false;
    for (int r = 0; r < rounds && !failed; ++r) {
        auto library =
            benchlat::Measure(20, count, [&] { failed = failed || !RoundTrip(hab, hwnd, area); });
        double e50 = 0, e99 = 0, v50 = 0, v99 = 0;
        failed = failed || !echo.Round("echo", count, e50, e99) ||
                 !echo.Round("velmsrv", count, v50, v99);
        out.lib50.push_back(benchlat::Percentile(library, 50));
        out.lib99.push_back(benchlat::Percentile(library, 99));
        out.echo50.push_back(e50), out.echo99.push_back(e99);
        out.raw50.push_back(v50), out.raw99.push_back(v99);
    }
    WinDestroyWindow(hwnd);
    if (failed) std::fprintf(stderr, "a round trip failed\n");
    return !failed;
}

void Print(const char* wire, int rounds, int count, const Rounds& m) {
    std::printf("%s: %d rounds of %d round trips each, median round, µs   p50      p99\n", wire,
                rounds, count);
    std::printf("library 518/notify/520                  %8.1f %8.1f\n", Median(m.lib50),
                Median(m.lib99));
    std::printf("raw asynchronous gRPC echo of 131 bytes %8.1f %8.1f\n", Median(m.echo50),
                Median(m.echo99));
    std::printf("raw asynchronous gRPC call of velmsrv   %8.1f %8.1f   (the server's share)\n",
                Median(m.raw50), Median(m.raw99));
    std::printf("ratio library/raw velmsrv               %8.2f %8.2f   (the library's own share)\n",
                Median(bench::Ratios(m.lib50, m.raw50)), Median(bench::Ratios(m.lib99, m.raw99)));
    std::string name = std::string("network read, ") + wire + ", ";
    bench::PrintFigure(name + "p50 / asynchronous gRPC echo p50", bench::Ratios(m.lib50, m.echo50),
                       1.2);
    bench::PrintFigure(name + "p99 / asynchronous gRPC echo p99", bench::Ratios(m.lib99, m.echo99),
                       1.3);
}

// What a second server in the list costs a round trip: its channel, the
// health watch asking both servers twice a second, and the choice of
// server for each request. Rounds with one server listed and with two (on
// one store) in turn, the same server taking every request.
bool MeasureListed(HAB hab, int rounds, int count) {
    testsrv::Server first;
    if (!first.Start()) {
        std::fprintf(stderr, "velmsrv did not start:\n%s", first.Log().c_str());
        return false;
    }
    testsrv::Server second(testsrv::Server::Wire::Plain, "localhost", first.StoreUrl());
    if (!second.Start()) {
        std::fprintf(stderr, "the second velmsrv did not start:\n%s", second.Log().c_str());
        return false;
    }
    const std::string one = first.Endpoint();
    const std::string two = one + "," + second.Endpoint();
    HWND hwnd = WinCreateWindow(HWND_DESKTOP, "NetworkBench", "", 0, 0, 0, 10, 10, NULLHANDLE,
                                HWND_TOP, 2, nullptr, nullptr);
    _COMMAREA area = ReadSmith();
    std::vector<double> one50, one99, two50, two99;
    bool failed = false;
    for (int r = 0; r < rounds && !failed; ++r) {
        // Alternating which goes first evens out drifts of the machine.
        auto order = r % 2 ? std::array{&two, &one} : std::array{&one, &two};
        for (const std::string* list : order) {
            setenv("PELMIC_SERVER", list->c_str(), 1);
            auto trips = benchlat::Measure(20, count,
                                           [&] { failed = failed || !RoundTrip(hab, hwnd, area); });
            (list == &one ? one50 : two50).push_back(benchlat::Percentile(trips, 50));
            (list == &one ? one99 : two99).push_back(benchlat::Percentile(trips, 99));
        }
    }
    WinDestroyWindow(hwnd);
    if (failed) {
        std::fprintf(stderr, "a round trip failed\n");
        return false;
    }
    std::printf("plaintext: %d rounds of %d round trips each, median round, µs   p50      p99\n",
                rounds, count);
    std::printf("library, one server listed              %8.1f %8.1f\n", Median(one50),
                Median(one99));
    std::printf("library, two servers listed             %8.1f %8.1f\n", Median(two50),
                Median(two99));
    bench::PrintFigure("network read, two servers listed p50 / one listed p50",
                       bench::Ratios(two50, one50), 1.1);
    bench::PrintFigure("network read, two servers listed p99 / one listed p99",
                       bench::Ratios(two99, one99), 1.2);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 9;
    int count = argc > 2 ? std::atoi(argv[2]) : 300;
    setenv("PELMIC_BINARY_DIR", PELMIC_BINARY_DIR_DEFAULT, 0);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testenv::UseFreshHome();
    HAB hab = pmtest::Start();
    WinRegisterClass(hab, "NetworkBench", BenchWndProc, 0, 0);
    const std::pair<const char*, testsrv::Server::Wire> wires[] = {
        {"plaintext", testsrv::Server::Wire::Plain}, {"TLS", testsrv::Server::Wire::Tls}};
    for (const auto& [name, wire] : wires) {
        Rounds measured;
        if (!Measure(hab, wire, rounds, count, measured)) return 1;
        Print(name, rounds, count, measured);
    }
    return MeasureListed(hab, rounds, count) ? 0 : 1;
}
