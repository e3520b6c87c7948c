// What a synchronous standby costs velmsrv's updates: velmsrv on a
// PostgreSQL primary whose every commit waits for its streaming standby to
// have the change on disk, against velmsrv on an identical primary with no
// standby, at 1, 8 and 64 concurrent clients, side by side in one run (the
// order alternating, the medians of repetitions), each repetition's ratio
// sync / none. The three clusters are throwaway ones of this machine (the
// standby streams over its primary's socket), so the figure is the cost of
// the standby's own write and the wait for it, without a network between
// the two; a site's round trip between its database machines comes on top.
// There is no target: the figure says what an operator pays for an
// acknowledged change living on two machines.
#include "bench/updates.h"
#include "programs/store.h"
#include "tests/support/pgtest.h"
#include "tests/support/testenv.h"
#include "stores/postgres/postgres.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace benchupd;

// One primary with its database of records, and velmsrv serving it.
struct Site {
    pgtest::Cluster primary;
    std::unique_ptr<programs::Store> store;
    std::vector<Target> targets;
    std::unique_ptr<testsrv::Server> server;
    std::unique_ptr<Velmsrv> velmsrv;

    bool Start(const std::string& state, std::string& error) {
        if (!primary.MakePrivate(state, error) ||
            !primary.Exec("postgres", "pelmic_admin", "CREATE DATABASE records OWNER pelmic_owner",
                          error) ||
            !stores::InitPostgresSchema(primary.Uri("records", "pelmic_owner"), "pelmic_serve",
                                        true, error))
            return false;
        std::string uri = primary.Uri("records", "pelmic_serve");
        store = stores::OpenPostgresStore(uri, 5000, error);
        if (!store) return false;
        targets = MakeTargets(*store);
        if (targets.empty()) return error = "the customers to update could not be made", false;
        server = std::make_unique<testsrv::Server>(testsrv::Server::Wire::Plain, "localhost", uri);
        if (!server->Start(0, {"--threads", std::to_string(kClients)}))
            return error = "velmsrv did not start: " + server->Log(), false;
        velmsrv = std::make_unique<Velmsrv>(server->port, targets);
        return true;
    }
    double Throughput(int clients) {
        return benchupd::Throughput([this](int c, long n) { return velmsrv->Update(c, n); },
                                    clients);
    }
};

}  // namespace

int main() {
    setenv("PELMIC_BINARY_DIR", PELMIC_BINARY_DIR_DEFAULT, 0);
    std::string dir = testenv::MakeTempDir("pelmic-bench");
    Site alone, mirrored;
    pgtest::Cluster standby;
    std::string error;
    if (!alone.Start(dir + "/alone", error) || !mirrored.Start(dir + "/primary", error) ||
        !standby.MakeStandby(mirrored.primary, dir + "/standby", error)) {
        std::fprintf(stderr, "standby_bench: %s\n", error.c_str());
        return 1;
    }
    constexpr size_t kCounts = std::size(kClientCounts);
    std::vector<double> ratios[kCounts];
    for (int r = 0; r <= kRepetitions; ++r)
        for (size_t i = 0; i < kCounts; ++i) {
            int clients = kClientCounts[i];
            bool syncFirst = (r + i) % 2 == 0;
            double sync = syncFirst ? mirrored.Throughput(clients) : 0;
            double none = alone.Throughput(clients);
            if (!syncFirst) sync = mirrored.Throughput(clients);
            if (r == 0 || none <= 0) continue;  // the first round warms caches and connections
            ratios[i].push_back(sync / none);
            std::fprintf(stderr,
                         "repetition %d, %d client(s): synchronous standby %.0f/s, none %.0f/s\n",
                         r, clients, sync, none);
        }
    // A standby that had dropped out would leave the primary's commits
    // waiting, not faster; still, the figure stands only if it was there.
    std::string state = mirrored.primary.Value("postgres", "pelmic_admin",
                                               "SELECT sync_state FROM pg_stat_replication");
    if (state != "sync") {
        std::fprintf(stderr, "standby_bench: the standby is not synchronous at the end ('%s')\n",
                     state.c_str());
        return 1;
    }
    for (size_t i = 0; i < kCounts; ++i) {
        int clients = kClientCounts[i];
        std::string at = std::to_string(clients) + (clients == 1 ? " client" : " clients");
        bench::PrintFigure("velmsrv on PostgreSQL, updates at " + at +
                               " with a synchronous standby / with none",
                           ratios[i], 0, bench::Bound::None);
    }
    return 0;
}
