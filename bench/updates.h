// The pieces the update-throughput benchmarks share: the customers each
// bench client updates, the phase that runs the clients at once, velmsrv's
// clients, and the printed figures, one per number of clients.
#ifndef BENCH_UPDATES_H
#define BENCH_UPDATES_H

#include "bench/figure.h"
#include "commarea/commfield.h"
#include "programs/audit.h"
#include "programs/serve.h"
#include "programs/store.h"
#include "tests/support/area.h"
#include "tests/support/callrequest.h"
#include "tests/support/velmsrvproc.h"
#include "wire/grpcprocess.h"
#include "wire/velm.grpc.pb.h"

#include <grpcpp/grpcpp.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace benchupd {

// The numbers of clients measured, and the most of them.
inline constexpr int kClientCounts[] = {1, 8, 64};
inline constexpr int kClients = 64;
inline constexpr int kRepetitions = 5;
inline constexpr auto kPhase = std::chrono::milliseconds(1500);
inline constexpr const char* kStore = "ZURURAVI";
// The caller the store in this process and the raw sides write in the audit
// trail (velmsrv writes its users').
inline const programs::Caller kCaller{"BENCH", "bench"};

// The customer client c updates: its surname, and the account number the
// store gave it.
struct Target {
    std::string surname, accountNo;
};

// One customer per client, made through the store; empty when that fails.
inline std::vector<Target> MakeTargets(programs::Store& store) {
    std::vector<Target> targets;
    for (int c = 0; c < kClients; ++c) {
        programs::Customer customer;
        customer.surname = "BENCH" + std::to_string(c);
        customer.firstName = "Ann";
        if (store.Create(kStore, customer, kCaller, {}) != programs::StoreResult::Ok) return {};
        targets.push_back({customer.surname, customer.accountNo});
    }
    return targets;
}

// What one phase did: the calls that succeeded, in how many seconds.
struct Phase {
    long done;
    double seconds;
};

// Runs work(client, n) on one thread per client for one phase.
inline Phase RunPhase(const std::function<bool(int client, long n)>& work, int clients) {
    std::atomic<bool> stop{false};
    std::atomic<long> done{0};
    std::vector<std::thread> threads;
    auto start = std::chrono::steady_clock::now();
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            for (long n = 0; !stop; ++n)
                if (work(c, n)) ++done;
        });
    std::this_thread::sleep_for(kPhase);
    stop = true;
    for (std::thread& t : threads) t.join();
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {done.load(), seconds};
}

// The same, in updates a second.
inline double Throughput(const std::function<bool(int client, long n)>& work, int clients) {
    Phase phase = RunPhase(work, clients);
    return static_cast<double>(phase.done) / phase.seconds;
}

// The balance update n of a client sets.
inline int Balance(long n) { return static_cast<int>(n % 30000); }

// The customer as update n of a client leaves it.
inline programs::Customer Updated(const Target& t, long n) {
    programs::Customer c;
    c.accountNo = t.accountNo;
    c.surname = t.surname;
    c.firstName = "Ann";
    c.address[0] = "1 Bench St";
    c.balance = Balance(n);
    return c;
}

// The audit row of update n of a client, as the store writes it, with the
// fields the update found (read by the raw side's own SELECT).
inline programs::AuditEntry UpdateEntry(const Target& t, long n, programs::Customer before) {
    programs::AuditEntry entry =
        programs::NewAuditEntry(kCaller, kStore, COMM_REQ_UPDATE, t.accountNo, t.surname);
    before.accountNo = t.accountNo;
    before.surname = t.surname;
    entry.before = before;
    entry.after = Updated(t, n);
    return entry;
}

using testsrv::NewRequestId;

inline _COMMAREA UpdateArea(const Target& t, long n) {
    return testarea::Request('3', {.surname = t.surname.c_str(),
                                   .accountNo = t.accountNo.c_str(),
                                   .firstName = "Ann",
                                   .address = {"1 Bench St", "", ""},
                                   .balance = static_cast<int16_t>(Balance(n))});
}

// One gRPC client per bench client, as separate client processes would be:
// each its own channel and connection, and each thread polling its own
// connection ("poll"), where gRPC's default poller would have the 64 of one
// process queue behind one thread that waits for them all. Each call is
// asynchronous on the client's own completion queue, which its thread
// waits on: the blocking API would make a queue for every call, CPU that
// the clients, on the server's machine here, would take from the server.
class Velmsrv {
public:
    // port: velmsrv's, or that of a server of the same service (an echo).
    Velmsrv(int port, const std::vector<Target>& targets) : targets_(targets) {
        setenv("GRPC_POLL_STRATEGY", "poll",
               0);                   // before the first channel starts gRPC; an own choice is kept
        wire::PrepareGrpcProcess();  // as the library's network module does
        for (int c = 0; c < kClients; ++c) {
            grpc::ChannelArguments args;
            args.SetInt("grpc.use_local_subchannel_pool", 1);  // a connection of its own
            stubs_.push_back(velm::v1::Records::NewStub(grpc::CreateCustomChannel(
                "127.0.0.1:" + std::to_string(port), grpc::InsecureChannelCredentials(), args)));
            queues_.push_back(std::make_unique<grpc::CompletionQueue>());
        }
        last_.resize(kClients);
    }
    ~Velmsrv() {
        for (auto& queue : queues_) {
            queue->Shutdown();
            void* tag = nullptr;
            bool ok = false;
            while (queue->Next(&tag, &ok)) {}
        }
    }
    bool Update(int client, long n) {
        _COMMAREA area;
        if (!Call(client, n, area)) return false;
        bool done = area.chReturnValue == COMM_VERDICT_DONE;
        last_[client] = done ? std::optional<int>(Balance(n)) : std::nullopt;
        return done;
    }

    // The call of update n of client; false when no communication area
    // came back, else the one that did in area.
    bool Call(int client, long n, _COMMAREA& area) {
        area = UpdateArea(targets_[client], n);
        velm::v1::CallRequest request;
        request.set_program(kStore);
        request.set_userid(testsrv::kUserid);
        request.set_password(testsrv::kPassword);
        request.set_commarea(std::string(reinterpret_cast<const char*>(&area), COMMAREA_LENGTH));
        request.set_arrival_known(true);  // as the library's calls on a connection that is up
        if (ids) request.set_request_id(NewRequestId());
        // The balance this client's last update left, as the library sends
        // it; unknown after another side's phase changed the record.
        const std::optional<int>& last = last_[client];
        if (expected && last) request.set_expected_balance(*last);
        velm::v1::CallReply reply;
        grpc::ClientContext context;
        context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(30));
        grpc::Status status;
        grpc::CompletionQueue& queue = *queues_[client];
        auto call = stubs_[client]->AsyncCall(&context, request, &queue);
        call->Finish(&reply, &status, &reply);
        void* tag = nullptr;
        bool ok = false;
        if (!queue.Next(&tag, &ok) || !ok || !status.ok() ||
            reply.commarea().size() != COMMAREA_LENGTH)
            return false;
        std::memcpy(&area, reply.commarea().data(), COMMAREA_LENGTH);
        return true;
    }

    // What each update carries besides the record: a request id (as the
    // library sends), and the balance it was computed from (as the library
    // sends after a read or an update).
    bool ids = true;
    bool expected = false;

private:
    const std::vector<Target>& targets_;
    std::vector<std::optional<int>> last_;
    std::vector<std::unique_ptr<velm::v1::Records::Stub>> stubs_;
    std::vector<std::unique_ptr<grpc::CompletionQueue>> queues_;
};

// The update through the store in this process, as velmsrv's workers run it
// (within bounds like theirs when they are given), with its request id.
inline bool InProcess(programs::Store& store, const Target& t, long n,
                      const programs::Bounds& bounds = {}) {
    _COMMAREA a = UpdateArea(t, n);
    programs::Sending sending{NewRequestId()};
    programs::Serve(store, 0, a, kCaller, bounds, &sending);
    return a.chReturnValue == COMM_VERDICT_DONE;
}

// The three sides of one comparison at a number of clients: the bare
// side's updates a second, and an update by client number n of velmsrv
// and of the store in this process.
struct Sides {
    const char* rawName;  // the bare side's name in the per-repetition line
    std::function<double(int clients)> raw;
    std::function<bool(int client, long n)> server, store;
};

// What the figures of one comparison are called: "NAME at N clients /
// ANCHOR", and the least ratio wanted for each of kClientCounts.
struct Figures {
    const char* server;
    const char* store;
    const char* anchor;
    double targets[std::size(kClientCounts)];
};

inline std::string FigureName(const char* name, int clients, const char* anchor) {
    return std::string(name) + " at " + std::to_string(clients) +
           (clients == 1 ? " client / " : " clients / ") + anchor;
}

// Runs the sides one after the other at each number of clients, for
// kRepetitions rounds (after one round unmeasured, which warms caches and
// connections), and prints the figures: the server and the store in
// process, each over the bare side.
inline void Compare(const Sides& sides, const Figures& figures) {
    constexpr size_t kCounts = std::size(kClientCounts);
    std::vector<double> serverRatios[kCounts], storeRatios[kCounts];
    for (int r = 0; r <= kRepetitions; ++r)
        for (size_t i = 0; i < kCounts; ++i) {
            int clients = kClientCounts[i];
            double direct = sides.raw(clients);
            double networked = Throughput(sides.server, clients);
            double served = Throughput(sides.store, clients);
            if (r == 0 || direct <= 0) continue;
            serverRatios[i].push_back(networked / direct);
            storeRatios[i].push_back(served / direct);
            std::fprintf(stderr,
                         "repetition %d, %d client(s): %s %.0f/s, velmsrv %.0f/s, store in process"
                         " %.0f/s\n",
                         r, clients, sides.rawName, direct, networked, served);
        }
    for (size_t i = 0; i < kCounts; ++i)
        bench::PrintFigure(FigureName(figures.server, kClientCounts[i], figures.anchor),
                           serverRatios[i], figures.targets[i], bench::Bound::AtLeast);
    for (size_t i = 0; i < kCounts; ++i)
        bench::PrintFigure(FigureName(figures.store, kClientCounts[i], figures.anchor),
                           storeRatios[i], figures.targets[i], bench::Bound::AtLeast);
}

// The cost of what an update carries besides the record, at the most
// clients: velmsrv's throughput with a request id over without, and with an
// expected balance (and the id) over with the id alone, phases alternated.
inline void CompareCarried(Velmsrv& velmsrv, const char* name) {
    int clients = kClientCounts[std::size(kClientCounts) - 1];
    auto update = [&](int c, long n) { return velmsrv.Update(c, n); };
    auto phase = [&](bool ids, bool expected) {
        velmsrv.ids = ids;
        velmsrv.expected = expected;
        return Throughput(update, clients);
    };
    std::vector<double> idRatios, expectedRatios;
    for (int r = 0; r <= kRepetitions; ++r) {
        double bare = phase(false, false), withId = phase(true, false);
        double withExpected = phase(true, true);
        if (r == 0 || bare <= 0 || withId <= 0) continue;
        std::fprintf(stderr,
                     "repetition %d, %d clients: without a request id %.0f/s, with %.0f/s, with"
                     " an expected balance too %.0f/s\n",
                     r, clients, bare, withId, withExpected);
        idRatios.push_back(withId / bare);
        expectedRatios.push_back(withExpected / withId);
    }
    velmsrv.ids = true;
    velmsrv.expected = false;
    std::string at = std::string(name) + ", updates at " + std::to_string(clients) + " clients ";
    bench::PrintFigure(at + "with request ids / without", idRatios, 0.9, bench::Bound::AtLeast);
    bench::PrintFigure(at + "with an expected balance / without", expectedRatios, 0.95,
                       bench::Bound::AtLeast);
}

}  // namespace benchupd

#endif
