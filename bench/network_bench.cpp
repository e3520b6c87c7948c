// The network round trip through the library (518, notification, 520) to a
// real velmsrv on loopback, against a raw gRPC unary echo of the same 131
// bytes (echo_bench), in the same run: p50 and p99 of each and their
// ratios. Target: the library's p50 at most 1.5 times the echo's.
#include "bench/latency.h"
#include "commarea/commfield.h"
#include "qorvelm/qorvelm.h"
#include "pm/testing/pmtest.h"
#include "tests/support/testenv.h"
#include "tests/support/velmsrvproc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr ULONG kNotify = WM_USER + 7;
bool g_collected = false;
uint16_t g_rc = 0;
_COMMAREA g_reply;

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
    CommSetKeySize(&a, 5, KEYSIZE_HIGH_FIRST);
    CommCopyZeroFilled(a.szSurname, "SMITH");
    return a;
}

bool RoundTrip(HAB hab, HWND hwnd, _COMMAREA& area) {
    ZOVAPARMS p;
    std::memset(&p, 0, sizeof p);
    p.zova_call_type = ZOVA_CALL_REQUEST;
    std::memcpy(p.zova_program_name, "ZURURAVI", 8);
    std::memcpy(p.zova_userid, "OPER1   ", 8);
    std::memcpy(p.zova_password, testsrv::kPassword, 8);
    p.zova_commarea = &area;
    p.zova_commarea_length = COMMAREA_LENGTH;
    p.zova_async_notify.window_handle = hwnd;
    p.zova_message_id = kNotify;
    if (QorExternalCall(&p) != QOR_OK) return false;
    g_collected = false;
    QMSG qmsg;
    while (!g_collected && WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &qmsg);
    return g_rc == QOR_OK;
}

// echo_bench's p50 and p99; with a server, its raw calls to that server.
bool RawCalls(int count, const testsrv::Server* server, double& p50, double& p99) {
    std::string command = std::string(PELMIC_BENCH_DIR) + "/echo_bench " + std::to_string(count);
    if (server)
        command += " 127.0.0.1:" + std::to_string(server->port) + " " + testsrv::kUserid + " " +
                   testsrv::kPassword + " <" + server->dir + "/read.area";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return false;
    bool ok = std::fscanf(pipe, "%lf %lf", &p50, &p99) == 2;
    return pclose(pipe) == 0 && ok;
}

void WriteArea(const std::string& path, const _COMMAREA& area) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(&area, 1, sizeof area, f);
    std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
    int count = argc > 1 ? std::atoi(argv[1]) : 2000;
    setenv("PELMIC_BINARY_DIR", PELMIC_BINARY_DIR_DEFAULT, 0);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testenv::UseFreshHome();
    testsrv::Server server;
    if (!server.Start()) {
        std::fprintf(stderr, "velmsrv did not start:\n%s", server.Log().c_str());
        return 1;
    }
    setenv("PELMIC_SERVER", server.Endpoint().c_str(), 1);
    HAB hab = pmtest::Start();
    WinRegisterClass(hab, "NetworkBench", BenchWndProc, 0, 0);
    HWND hwnd = WinCreateWindow(HWND_DESKTOP, "NetworkBench", "", 0, 0, 0, 10, 10, NULLHANDLE,
                                HWND_TOP, 1, nullptr, nullptr);
    _COMMAREA area = ReadSmith();
    bool failed = false;
    auto library =
        benchlat::Measure(200, count, [&] { failed = failed || !RoundTrip(hab, hwnd, area); });
    double echo50 = 0, echo99 = 0, raw50 = 0, raw99 = 0;
    WriteArea(server.dir + "/read.area", area);
    if (failed || !RawCalls(count, nullptr, echo50, echo99) ||
        !RawCalls(count, &server, raw50, raw99)) {
        std::fprintf(stderr, "a round trip failed\n");
        return 1;
    }
    double lib50 = benchlat::Percentile(library, 50), lib99 = benchlat::Percentile(library, 99);
    std::printf("%d round trips each, µs        p50      p99\n", count);
    std::printf("library 518/notify/520     %8.1f %8.1f\n", lib50, lib99);
    std::printf("raw gRPC echo of 131 bytes %8.1f %8.1f\n", echo50, echo99);
    std::printf("raw gRPC call of velmsrv   %8.1f %8.1f   (the server's share)\n", raw50, raw99);
    std::printf("ratio library/echo         %8.2f %8.2f   (target p50 <= 1.5)\n", lib50 / echo50,
                lib99 / echo99);
    std::printf("ratio library/raw velmsrv  %8.2f %8.2f   (the library's own share)\n",
                lib50 / raw50, lib99 / raw99);
    WinDestroyWindow(hwnd);
    return 0;
}
