// velmsrv serve: the record service and the standard health service on one
// port, until SIGTERM or SIGINT; then the calls in flight are finished and
// the process exits 0. SIGHUP reloads the TLS certificate and key.
#include "programs/names.h"
#include "stores/backends.h"
#include "server/commands.h"
#include "server/health.h"
#include "server/listener.h"
#include "server/log.h"
#include "server/metrics.h"
#include "server/password.h"
#include "server/sdnotify.h"
#include "server/service.h"
#include "server/storeopen.h"
#include "server/tls.h"
#include "wire/loopback.h"

#include <grpcpp/grpcpp.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace velmsrv {
namespace {

// Calls still running at a stop get this long to finish.
constexpr auto kDrainTime = std::chrono::seconds(60);
// A connection gets this long for its TLS handshake and its first HTTP/2
// frames; one that sends nothing holds a descriptor no longer.
constexpr int kHandshakeMs = 10'000;
constexpr const char* kPortRange = " (PORT from 0 to 65535; 0: any free one)";

// Descriptors kept beside the connections for everything else: the
// store's files or sockets (a connection and its journal per thread, the
// health check's own), gRPC's own and the metrics'.
int DescriptorReserve(int threads) { return 64 + 4 * threads; }

int Fail(const std::string& error) {
    Log(error);
    return 1;
}

// Plaintext, or TLS with the pair in tls, read and checked here so that a
// failure names its cause.
bool Credentials(const Options& o, std::unique_ptr<ServerTls>& tls,
                 std::shared_ptr<grpc::ServerCredentials>& creds, std::string& error) {
    if (o.tlsCert.empty()) {
        creds = grpc::InsecureServerCredentials();
        return true;
    }
    tls = std::make_unique<ServerTls>(o.tlsCert, o.tlsKey);
    if (!tls->Load(error)) return false;
    creds = tls->Credentials();
    return true;
}

// The sample customers in every store that lacks them; an existing record
// is left as it is. The audit trail names velmsrv itself as their maker.
void AddSamples(programs::Store& store) {
    const programs::Caller caller{"velmsrv", "serve --samples"};
    for (int i = 0; i < programs::kProgramCount; ++i)
        for (programs::Customer c : programs::SampleCustomers()) {
            programs::Customer found;
            if (store.Read(programs::ProgramName(i), c.surname, found, {}) ==
                programs::StoreResult::NotFound)
                store.Create(programs::ProgramName(i), c, caller, {});
        }
}

void WarnWithoutUsers(programs::Users& users, const std::string& name) {
    std::vector<std::string> names;
    if (users.List(names) == programs::UserResult::Ok && names.empty())
        Log("the store has no users: every call will be refused until 'velmsrv user add NAME' is "
            "run on " +
            name);
}

int Threads(const Options& o) {
    if (o.threads > 0) return o.threads;
    unsigned cores = std::thread::hardware_concurrency();
    return cores ? static_cast<int>(cores) : 4;
}

// The completion queues the threads are shared out over: as many as give
// each at least kThreadsPerQueue of them (so one slow call leaves the
// queue's connections served), up to kMostQueues. More threads to a queue
// only take turns at its waiting and its lock more often, and its
// connections share one poller with more others: with 64 threads on
// PostgreSQL, 16 queues cost less CPU per update than 7 and did more
// updates a second.
int Queues(int threads) {
    constexpr int kThreadsPerQueue = 4;
    constexpr int kMostQueues = 32;
    return std::clamp(threads / kThreadsPerQueue, 1, kMostQueues);
}

// By default every thread that allocates gets a malloc arena of its own (up
// to eight per core), and each arena keeps what its thread freed: the
// buffers of TLS handshakes and first reads, freed on whichever of the call
// threads and gRPC's own threads ran them, stay resident in every arena.
// With the threads of a 15-core machine that was about 8 KB of each idle
// TLS connection and 2 KB of a plaintext one. As many arenas as completion
// queues are plenty for threads that take turns at each queue's network
// work; the update figures of bench/run did not move beyond their noise
// with them. An operator's own MALLOC_ARENA_MAX is kept. Set before any
// thread exists.
void ShareArenas(int arenas) {
    if (!std::getenv("MALLOC_ARENA_MAX")) mallopt(M_ARENA_MAX, arenas);
}

// SIGHUP reads the TLS certificate and key again; the next handshakes
// present the new pair, and a pair that cannot be used leaves the one in
// use.
void Reload(ServerTls* tls) {
    if (!tls) return Log("SIGHUP: nothing to reload (serving without TLS)");
    std::string error;
    if (tls->Load(error))
        return Log("SIGHUP: reloaded the TLS certificate " + tls->certPath() + " and its key " +
                   tls->keyPath());
    Log("SIGHUP: still serving with the TLS certificate and key loaded before: " + error);
}

// Waits for SIGTERM or SIGINT (blocked in every thread, as SIGHUP is) and
// stops the server; the health service says NOT_SERVING through the
// drain.
void StopOnSignal(grpc::Server* server, Listener* listener, HealthWatch* health, ServerTls* tls,
                  sigset_t signals) {
    int sig = 0;
    while (sigwait(&signals, &sig) == 0 && sig == SIGHUP) Reload(tls);
    Log(std::string("stopping on ") + (sig == SIGTERM ? "SIGTERM" : "SIGINT") +
        ": finishing the calls in flight");
    NotifyServiceManager("STOPPING=1");
    listener->Stop();
    health->Stop();
    server->Shutdown(std::chrono::system_clock::now() + kDrainTime);
}

// /metrics on loopback unless the operator says otherwise: it tells anyone
// who can reach it which programs are used, and how much.
bool StartMetrics(const Options& o, Metrics& metrics, std::string& error) {
    if (o.metrics.empty()) return true;
    std::string host = wire::HostOf(o.metrics);
    if (host.empty())
        return error = "--metrics '" + o.metrics + "' is not HOST:PORT" + kPortRange, false;
    if (!wire::IsLoopbackHost(host) && !o.allowRemoteMetrics)
        return error = "refusing to serve metrics on " + o.metrics +
                       ", beyond this machine, without --allow-remote-metrics",
               false;
    std::string where;
    if (!metrics.Expose(o.metrics, where, error)) return false;
    Log("metrics on http://" + where + "/metrics");
    return true;
}

}  // namespace

int RunServe(const Options& o) {
    // gRPC's default poller (epoll1) has one thread at a time wait for
    // every connection and hand each event to the thread it is for, a queue
    // every call passes twice; with "poll" each of gRPC's threads waits on
    // the connections itself. Calls are quicker for it (a plaintext read
    // round trip on loopback took about 13 % longer with epoll1, one over
    // TLS about 19 %), at a price in memory: gRPC keeps the same heap for a
    // connection with either, but "poll" builds and frees an array of the
    // queue's connections at each wait, which leaves nearly all of that
    // heap resident where epoll1 leaves parts of the read buffers
    // untouched. An idle connection costs about 3 KB more for it (a bare
    // gRPC server: 15 KB with epoll1, 19 KB with "poll"). An operator's own
    // GRPC_POLL_STRATEGY is kept. Set before gRPC starts, which reads it
    // once.
    setenv("GRPC_POLL_STRATEGY", "poll", 0);
    ShareArenas(Queues(Threads(o)));
    RouteGrpcLog();
    // Blocked before any thread exists, so that every thread inherits the
    // mask and only the stopper receives them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    std::string host = wire::HostOf(o.listen);
    if (host.empty()) return Fail("--listen '" + o.listen + "' is not HOST:PORT" + kPortRange);
    if (o.tlsCert.empty() && !o.allowPlaintext && !wire::IsLoopbackHost(host))
        return Fail("refusing to listen on " + o.listen +
                    " without TLS: passwords would cross the network in clear (give --tls-cert and "
                    "--tls-key, or --allow-plaintext)");
    if (!StartCrypto()) return Fail("libsodium could not be started");
    if (geteuid() == 0)
        Log("warning: serving as root, so a fault in velmsrv would be root's; run it as a user of "
            "its own (the velmsrv service runs as velmsrv)");
    std::unique_ptr<ServerTls> tls;
    std::shared_ptr<grpc::ServerCredentials> creds;
    std::string error;
    if (!Credentials(o, tls, creds, error)) return Fail(error);
    Listener listener;
    if (!listener.Listen(o.listen, error)) return Fail(error);
    OpenedStore store;
    if (!OpenStore(o.store, store, error)) return Fail(error);
    if (o.samples) AddSamples(*store.records);
    WarnWithoutUsers(*store.users, stores::StoreName(o.store));
    Metrics metrics;
    if (!StartMetrics(o, metrics, error)) return Fail(error);
    MeteredStore records(*store.records, metrics);

    int threads = Threads(o);
    AuthLimits limits;
    limits.concurrentChecks = std::max(1, std::min(threads, 4));
    limits.callThreads = threads;
    Authenticator auth(*store.users, limits);
    RecordsService service(records, auth, metrics, threads);
    HealthService healthService;
    grpc::ServerBuilder builder;
    auto acceptor = builder.experimental().AddExternalConnectionAcceptor(
        grpc::ServerBuilder::experimental_type::ExternalConnectionType::FROM_FD, creds);
    builder.SetMaxReceiveMessageSize(kMaxMessageBytes);
    builder.AddChannelArgument(GRPC_ARG_MAX_CONNECTION_IDLE_MS, o.idleTimeout * 1000);
    builder.AddChannelArgument(GRPC_ARG_SERVER_HANDSHAKE_TIMEOUT_MS,
                               std::min(kHandshakeMs, o.idleTimeout * 1000));
    service.Register(builder, Queues(threads));
    healthService.Register(builder);
    std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
    if (!server) return Fail("cannot serve on " + o.listen + ": gRPC did not start");
    service.Start();
    healthService.Start();
    listener.Bound(o.maxConnections, DescriptorReserve(threads));
    listener.Start(std::move(acceptor));

    std::string where = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
                        std::to_string(listener.port());
    Log("serving " + stores::StoreName(o.store) + " on " + where +
        (o.tlsCert.empty() ? " (plaintext)" : " (TLS)") + " with " + std::to_string(threads) +
        " threads, at most " + std::to_string(listener.maxConnections()) + " connections");
    NotifyServiceManager("READY=1\nSTATUS=serving on " + where);
    HealthWatch health(records, healthService);
    std::thread stopper(StopOnSignal, server.get(), &listener, &health, tls.get(), signals);
    server->Wait();
    stopper.join();
    service.Stop();
    healthService.Stop();
    FlushRepeats(true);
    Log("stopped");
    return 0;
}

}  // namespace velmsrv
