// Update throughput on PostgreSQL at 64 concurrent clients: velmsrv on
// PostgreSQL (64 gRPC clients, each with a channel of its own), and the
// record store in this process, against the same transaction sent straight
// through libpq by 64 connections, side by side in one run on a throwaway
// cluster, printed as the ratio of each repetition.
#include "programs/serve.h"
#include "programs/store.h"
#include "commarea/commfield.h"
#include "tests/support/area.h"
#include "tests/support/pgtest.h"
#include "tests/support/testenv.h"
#include "tests/support/velmsrvproc.h"
#include "wire/velm.grpc.pb.h"

#include <grpcpp/grpcpp.h>
#include <libpq-fe.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kClients = 64;
constexpr int kRepetitions = 5;
constexpr auto kPhase = std::chrono::milliseconds(1500);
constexpr const char* kStore = "ZURURAVI";

std::string Surname(int client) { return "BENCH" + std::to_string(client); }
std::string AccountNo(int client) {
    char sz[12];
    std::snprintf(sz, sizeof sz, "%05d", client + 4);
    return sz;
}

// Runs work(client, n) on kClients threads for one phase; updates a second.
double Throughput(const std::function<bool(int client, long n)>& work) {
    std::atomic<bool> stop{false};
    std::atomic<long> done{0};
    std::vector<std::thread> threads;
    auto start = std::chrono::steady_clock::now();
    for (int c = 0; c < kClients; ++c)
        threads.emplace_back([&, c] {
            for (long n = 0; !stop; ++n)
                if (work(c, n)) ++done;
        });
    std::this_thread::sleep_for(kPhase);
    stop = true;
    for (std::thread& t : threads) t.join();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return done / seconds;
}

// The store's update transaction, statement for statement, on one
// connection per client.
class RawLibpq {
public:
    explicit RawLibpq(const std::string& uri) {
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
        PGresult* begin = PQexec(db, "BEGIN; SELECT pg_current_xact_id()");
        bool ok = PQresultStatus(begin) == PGRES_TUPLES_OK;
        PQclear(begin);
        std::string balance = std::to_string(n % 30000), surname = Surname(client), no = AccountNo(client);
        const char* values[] = {"Ann", "1 Bench St", "", "", balance.c_str(), kStore, no.c_str(), surname.c_str()};
        PGresult* upd = PQexecParams(db,
                                     "UPDATE customer SET first_name = $1, address1 = $2, address2 = $3,"
                                     " address3 = $4, balance = $5"
                                     " WHERE store = $6 AND account_no = $7 AND surname = $8",
                                     8, nullptr, values, nullptr, nullptr, 0);
        ok = ok && PQresultStatus(upd) == PGRES_COMMAND_OK && std::string(PQcmdTuples(upd)) == "1";
        PQclear(upd);
        PGresult* commit = PQexec(db, "COMMIT");
        ok = ok && PQresultStatus(commit) == PGRES_COMMAND_OK;
        PQclear(commit);
        return ok;
    }

private:
    std::vector<PGconn*> connections_;
};

_COMMAREA UpdateArea(int client, long n) {
    std::string surname = Surname(client), no = AccountNo(client);
    return testarea::Request('3', {.surname = surname.c_str(), .accountNo = no.c_str(), .firstName = "Ann",
                                   .address = {"1 Bench St", "", ""},
                                   .balance = static_cast<int16_t>(n % 30000)});
}

// One gRPC client per bench client, as separate client processes would be.
class Velmsrv {
public:
    explicit Velmsrv(const testsrv::Server& server) {
        for (int c = 0; c < kClients; ++c) {
            grpc::ChannelArguments args;
            args.SetInt("grpc.use_local_subchannel_pool", 1); // a connection of its own
            stubs_.push_back(velm::v1::Records::NewStub(grpc::CreateCustomChannel(
                "127.0.0.1:" + std::to_string(server.port), grpc::InsecureChannelCredentials(), args)));
        }
    }
    bool Update(int client, long n) {
        _COMMAREA area = UpdateArea(client, n);
        velm::v1::CallRequest request;
        request.set_program(kStore);
        request.set_userid(testsrv::kUserid);
        request.set_password(testsrv::kPassword);
        request.set_commarea(std::string(reinterpret_cast<const char*>(&area), COMMAREA_LENGTH));
        velm::v1::CallReply reply;
        grpc::ClientContext context;
        context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(30));
        if (!stubs_[client]->Call(&context, request, &reply).ok() || reply.commarea().size() != COMMAREA_LENGTH)
            return false;
        std::memcpy(&area, reply.commarea().data(), COMMAREA_LENGTH);
        return area.chReturnValue == COMM_VERDICT_DONE;
    }

private:
    std::vector<std::unique_ptr<velm::v1::Records::Stub>> stubs_;
};

void PrintFigure(const char* name, std::vector<double> ratios, double target) {
    std::sort(ratios.begin(), ratios.end());
    double median = ratios[ratios.size() / 2];
    std::printf("%s: %.2f (%.2f–%.2f) target ≥ %g\n", name, median, ratios.front(), ratios.back(), target);
    std::fflush(stdout);
}

}  // namespace

int main() {
    std::string dir = testenv::MakeTempDir("pelmic-bench");
    pgtest::Cluster cluster;
    std::string error;
    if (!cluster.MakePrivate(dir + "/state", error) ||
        !cluster.Exec("postgres", "pelmic_admin", "CREATE DATABASE records OWNER pelmic_owner", error) ||
        !programs::InitPostgresSchema(cluster.Uri("records", "pelmic_owner"), "pelmic_serve", true, error)) {
        std::fprintf(stderr, "pg_bench: %s\n", error.c_str());
        return 1;
    }
    std::string uri = cluster.Uri("records", "pelmic_serve");
    auto store = programs::OpenPostgresStore(uri, 5000, error);
    if (!store) {
        std::fprintf(stderr, "pg_bench: %s\n", error.c_str());
        return 1;
    }
    for (int c = 0; c < kClients; ++c) {
        programs::Customer customer;
        customer.surname = Surname(c);
        customer.firstName = "Ann";
        if (store->Create(kStore, customer, {"BENCH", "bench"}, {}) != programs::StoreResult::Ok || customer.accountNo != AccountNo(c)) {
            std::fprintf(stderr, "pg_bench: the customers to update could not be made\n");
            return 1;
        }
    }
    setenv("PELMIC_BINARY_DIR", PELMIC_BINARY_DIR_DEFAULT, 0);
    testsrv::Server server(testsrv::Server::Wire::Plain, "localhost", uri);
    if (!server.Start(0, {"--threads", std::to_string(kClients)})) {
        std::fprintf(stderr, "pg_bench: velmsrv did not start: %s\n", server.Log().c_str());
        return 1;
    }
    Velmsrv velmsrv(server);
    RawLibpq raw(uri);
    std::vector<double> serverRatios, storeRatios;
    for (int r = 0; r < kRepetitions; ++r) {
        double direct = Throughput([&](int c, long n) { return raw.Update(c, n); });
        double networked = Throughput([&](int c, long n) { return velmsrv.Update(c, n); });
        double served = Throughput([&](int c, long n) {
            _COMMAREA a = UpdateArea(c, n);
            programs::Serve(*store, 0, a, {"BENCH", "bench"});
            return a.chReturnValue == COMM_VERDICT_DONE;
        });
        serverRatios.push_back(networked / direct);
        storeRatios.push_back(served / direct);
        std::fprintf(stderr, "repetition %d: libpq %.0f/s, velmsrv %.0f/s, store in process %.0f/s\n", r + 1,
                     direct, networked, served);
    }
    PrintFigure("velmsrv on PostgreSQL, updates at 64 clients / the same statements through libpq",
                serverRatios, 0.7);
    PrintFigure("PostgreSQL store in process, updates at 64 clients / the same statements through libpq",
                storeRatios, 0.7);
    return 0;
}
