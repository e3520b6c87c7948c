// Update throughput on PostgreSQL at 64 concurrent clients: velmsrv on
// PostgreSQL (64 gRPC clients, each with a channel of its own), and the
// record store in this process, against the same transaction sent straight
// through libpq by 64 connections, side by side in one run on a throwaway
// cluster, printed as the ratio of each repetition.
#include "bench/updates.h"
#include "stores/postgres/audit.h"
#include "programs/store.h"
#include "tests/support/pgtest.h"
#include "tests/support/testenv.h"
#include "stores/postgres/postgres.h"

#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <string>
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

// The store's update transaction as velmsrv runs it, statement for
// statement (BEGIN with the transaction id, the caller's hash and the lock
// time-out in one exchange; the row read and locked, the update, the audit
// row), on one connection per client.
class RawLibpq {
public:
    RawLibpq(const std::string& uri, const std::vector<Target>& targets) : targets_(targets) {
        for (int c = 0; c < kClients; ++c) {
            PGconn* db = PQconnectdb(uri.c_str());
            PQclear(PQexec(db, "SET client_encoding = 'LATIN1'"));
            connections_.push_back(db);
        }
    }
    ~RawLibpq() {
        for (PGconn* db : connections_) PQfinish(db);
    }
    bool Update(int client, long n) {
        PGconn* db = connections_[client];
        const Target& t = targets_[client];
        bool ok = Begin(db);
        const char* keys[] = {kStore, t.accountNo.c_str(), t.surname.c_str()};
        PGresult* old =
            PQexecParams(db,
                         "SELECT first_name, address1, address2, address3, balance FROM customer"
                         " WHERE store = $1 AND account_no = $2 AND surname = $3 FOR UPDATE",
                         3, nullptr, keys, nullptr, nullptr, 0);
        programs::Customer before;
        ok = ok && PQresultStatus(old) == PGRES_TUPLES_OK && PQntuples(old) == 1;
        if (ok) {
            before.firstName = PQgetvalue(old, 0, 0);
            for (int i = 0; i < 3; ++i) before.address[i] = PQgetvalue(old, 0, 1 + i);
            before.balance = std::atoi(PQgetvalue(old, 0, 4));
        }
        PQclear(old);
        std::string balance = std::to_string(Balance(n));
        const char* values[] = {"Ann",
                                "1 Bench St",
                                "",
                                "",
                                balance.c_str(),
                                kStore,
                                t.accountNo.c_str(),
                                t.surname.c_str()};
        PGresult* upd =
            PQexecParams(db,
                         "UPDATE customer SET first_name = $1, address1 = $2, address2 = $3,"
                         " address3 = $4, balance = $5"
                         " WHERE store = $6 AND account_no = $7 AND surname = $8",
                         8, nullptr, values, nullptr, nullptr, 0);
        ok = ok && PQresultStatus(upd) == PGRES_COMMAND_OK && std::string(PQcmdTuples(upd)) == "1";
        PQclear(upd);
        ok = ok && Ok(stores::InsertPostgresAudit(db, UpdateEntry(t, n, before)), PGRES_COMMAND_OK);
        return Ok(PQexec(db, ok ? "COMMIT" : "ROLLBACK"), PGRES_COMMAND_OK) && ok;
    }

private:
    static bool Begin(PGconn* db) {
        const std::string lockMs = std::to_string(kLockTimeoutMs);
        const char* params[] = {testsrv::kUserid, lockMs.c_str()};
        bool ok = PQenterPipelineMode(db) == 1 &&
                  PQsendQueryParams(db, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0) == 1 &&
                  PQsendQueryParams(db,
                                    "SELECT pg_current_xact_id(), (SELECT hash FROM velm_user"
                                    " WHERE userid = $1), set_config('lock_timeout', $2, true)",
                                    2, nullptr, params, nullptr, nullptr, 0) == 1 &&
                  PQpipelineSync(db) == 1;
        for (ExecStatusType wanted : {PGRES_COMMAND_OK, PGRES_TUPLES_OK}) {
            ok = ok && Ok(PQgetResult(db), wanted);
            PQclear(PQgetResult(db));  // the end of that statement's results
        }
        ok = ok && Ok(PQgetResult(db), PGRES_PIPELINE_SYNC);
        return PQexitPipelineMode(db) == 1 && ok;
    }
    static bool Ok(PGresult* r, ExecStatusType wanted) {
        bool ok = PQresultStatus(r) == wanted;
        PQclear(r);
        return ok;
    }

    const std::vector<Target>& targets_;
    std::vector<PGconn*> connections_;
};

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
    Velmsrv velmsrv(server, targets);
    RawLibpq raw(uri, targets);
    Sides sides{"libpq", [&](int c, long n) { return raw.Update(c, n); },
                [&](int c, long n) { return velmsrv.Update(c, n); },
                [&](int c, long n) { return InProcess(*store, targets[c], n, AsServed().bounds); }};
    Compare(
        sides, "velmsrv on PostgreSQL, updates at 64 clients / the same statements through libpq",
        "PostgreSQL store in process, updates at 64 clients / the same statements through libpq");
    return 0;
}
