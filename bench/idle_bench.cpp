// Resident memory per idle connection: velmsrv serve (on SQLite, with the
// threads it takes by default) against a bare asynchronous gRPC server
// (echo_bench serve: one completion queue per thread, gRPC's own
// defaults), plaintext and then TLS, in the same run. Each repetition
// starts both servers afresh and, one after the other (the order
// alternating), opens a few connections that carry the one-time costs of a
// first handshake, then N more, each a channel of its own, and takes the
// growth of the server's resident memory over those N. Once each
// connection makes one call first (a velmsrv Read of a sample customer; the
// echo of as many bytes) and then sits idle, once each only finishes its
// handshake. Target: velmsrv's growth per connection at most 1.2 times the
// bare server's, both ways.
// Usage: idle_bench [CONNECTIONS [REPETITIONS]]
#include "bench/echoprocess.h"
#include "bench/figure.h"
#include "tests/support/area.h"
#include "tests/support/velmsrvproc.h"
#include "wire/grpcprocess.h"
#include "wire/velm.grpc.pb.h"

#include <grpcpp/grpcpp.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

// Connections opened before the baseline is read: the first handshakes
// make what a server keeps for all of them (a TLS context, gRPC's pools).
constexpr int kWarmConnections = 16;
// The server's side of the last handshakes may still be under way when the
// client sees its channels ready.
constexpr auto kSettle = std::chrono::milliseconds(500);

long ResidentKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The bare side: echo_bench serve in a process of its own, which ends when
// its standard input is closed.
class BareServer {
public:
    bool Start(const testsrv::Certificates* tls) {
        std::vector<std::string> args{"serve"};
        if (tls) args.insert(args.end(), {tls->certFile, tls->keyFile});
        return process_.Start(args) && std::fscanf(process_.from, "%d", &port) == 1;
    }
    pid_t pid() const { return process_.pid; }
    int port = 0;

private:
    bench::EchoProcess process_;
};

// Channels to 127.0.0.1:port, each with a connection of its own that has
// carried one call of the server's own kind (or none, with no call given:
// its handshake only, as a client's channel opened at its start) and is
// then kept open and idle while the object lives.
class Connections {
public:
    Connections(int port, const testsrv::Certificates* tls, const velm::v1::CallRequest* call)
        : port_(port), tls_(tls), call_(call) {}
    ~Connections() {
        queue_.Shutdown();
        void* tag = nullptr;
        bool ok = false;
        while (queue_.Next(&tag, &ok)) {}
    }

    // Opens count more; false when one is not up, or the call of one has
    // not succeeded, within 30 seconds.
    bool Open(int count) {
        std::shared_ptr<grpc::ChannelCredentials> creds = grpc::InsecureChannelCredentials();
        if (tls_) {
            grpc::SslCredentialsOptions options;
            options.pem_root_certs = ReadFile(tls_->caFile);
            creds = grpc::SslCredentials(options);
        }
        std::vector<Call> calls(count);
        auto deadline = std::chrono::system_clock::now() + std::chrono::seconds(30);
        for (Call& call : calls) {
            grpc::ChannelArguments args;
            args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
            if (tls_) args.SetSslTargetNameOverride("localhost");
            channels_.push_back(
                grpc::CreateCustomChannel("127.0.0.1:" + std::to_string(port_), creds, args));
            channels_.back()->GetState(true);  // connects now, call or not
            if (!call_) continue;
            stubs_.push_back(velm::v1::Records::NewStub(channels_.back()));
            call.context.set_deadline(deadline);
            call.reader = stubs_.back()->AsyncCall(&call.context, *call_, &queue_);
            call.reader->Finish(&call.reply, &call.status, &call);
        }
        if (!call_) {
            for (size_t i = channels_.size() - count; i < channels_.size(); ++i)
                if (!channels_[i]->WaitForConnected(deadline)) return false;
            return true;
        }
        // Every call ends by its deadline; each is waited for, as the
        // calls live here.
        int failed = 0;
        void* tag = nullptr;
        bool ok = false;
        for (int i = 0; i < count; ++i)
            if (!queue_.Next(&tag, &ok) || !ok || !static_cast<Call*>(tag)->status.ok()) ++failed;
        return failed == 0;
    }

private:
    struct Call {
        grpc::ClientContext context;
        velm::v1::CallReply reply;
        grpc::Status status;
        std::unique_ptr<grpc::ClientAsyncResponseReader<velm::v1::CallReply>> reader;
    };

    int port_;
    const testsrv::Certificates* tls_;
    const velm::v1::CallRequest* call_;
    grpc::CompletionQueue queue_;
    std::vector<std::shared_ptr<grpc::Channel>> channels_;
    std::vector<std::unique_ptr<velm::v1::Records::Stub>> stubs_;
};

// The growth of the server's resident memory per connection, in KB, as
// count idle connections are opened after the warm ones; negative when
// they could not be.
double PerConnection(pid_t pid, int port, const testsrv::Certificates* tls,
                     const velm::v1::CallRequest* call, int count) {
    Connections connections(port, tls, call);
    if (!connections.Open(kWarmConnections)) return -1;
    std::this_thread::sleep_for(kSettle);
    long before = ResidentKb(pid);
    if (!connections.Open(count)) return -1;
    std::this_thread::sleep_for(kSettle);
    long after = ResidentKb(pid);
    if (before < 0 || after < 0) return -1;
    return static_cast<double>(after - before) / count;
}

// The call each connection makes before it goes idle: a velmsrv Read of a
// sample customer, as the client makes it, and an echo of the same size.
velm::v1::CallRequest ReadCall() {
    _COMMAREA area = testarea::Request(COMM_REQ_READ, {.surname = "SMITH"});
    velm::v1::CallRequest request;
    request.set_program("ZURURAVI");
    request.set_userid(testsrv::kUserid);
    request.set_password(testsrv::kPassword);
    request.set_commarea(std::string(reinterpret_cast<const char*>(&area), COMMAREA_LENGTH));
    return request;
}

velm::v1::CallRequest EchoCall() {
    velm::v1::CallRequest request;
    request.set_commarea(std::string(COMMAREA_LENGTH, 'x'));
    return request;
}

struct Sides {
    std::vector<double> velmsrv, bare;
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// One repetition on fresh servers: velmsrv's and the bare server's KB per
// connection, each connection with a call or without, velmsrv measured
// first when velmsrvFirst.
bool Repetition(testsrv::Server& velmsrv, testsrv::Server::Wire wire, int count, bool withCall,
                bool velmsrvFirst, Sides& out) {
    const testsrv::Certificates* tls =
        wire == testsrv::Server::Wire::Tls ? &velmsrv.certs : nullptr;
    std::string threads = std::to_string(std::max(1u, std::thread::hardware_concurrency()));
    if (!velmsrv.Start(0, {"--threads", threads, "--max-connections",
                           std::to_string(count + 2 * kWarmConnections)})) {
        std::fprintf(stderr, "idle_bench: velmsrv did not start:\n%s", velmsrv.Log().c_str());
        return false;
    }
    BareServer bare;
    if (!bare.Start(tls)) {
        std::fprintf(stderr, "idle_bench: echo_bench serve did not start\n");
        return false;
    }
    velm::v1::CallRequest read = ReadCall(), echo = EchoCall();
    double ours = 0, theirs = 0;
    auto measureVelmsrv = [&] {
        ours = PerConnection(velmsrv.pid(), velmsrv.port, tls, withCall ? &read : nullptr, count);
    };
    if (velmsrvFirst) measureVelmsrv();
    theirs = PerConnection(bare.pid(), bare.port, tls, withCall ? &echo : nullptr, count);
    if (!velmsrvFirst) measureVelmsrv();
    velmsrv.Signal(SIGTERM);
    velmsrv.Wait();
    if (ours <= 0 || theirs <= 0) {
        std::fprintf(stderr, "idle_bench: the connections could not all be opened\n");
        return false;
    }
    out.velmsrv.push_back(ours);
    out.bare.push_back(theirs);
    return true;
}

std::string Load() {
    std::ifstream in("/proc/loadavg");
    std::string one, five;
    in >> one >> five;
    return one + " " + five;
}

}  // namespace

int main(int argc, char** argv) {
    int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    int repetitions = argc > 2 ? std::atoi(argv[2]) : 5;
    setenv("PELMIC_BINARY_DIR", PELMIC_BINARY_DIR_DEFAULT, 0);
    // Each connection is a descriptor at both ends.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    wire::PrepareGrpcProcess();
    const std::pair<const char*, testsrv::Server::Wire> wires[] = {
        {"plaintext", testsrv::Server::Wire::Plain}, {"TLS", testsrv::Server::Wire::Tls}};
    // A connection that has carried a call, as a client's does after its
    // first request, and one that has never carried any.
    const std::pair<const char*, bool> kinds[] = {{"after one call", true},
                                                  {"never called", false}};
    for (const auto& [name, wire] : wires)
        for (const auto& [kind, withCall] : kinds) {
            testsrv::Server velmsrv(wire, "localhost");
            Sides sides;
            std::string loadBefore = Load();
            for (int r = 0; r < repetitions; ++r)
                if (!Repetition(velmsrv, wire, count, withCall, r % 2 == 0, sides)) return 1;
            std::printf("%s, %s: %d idle connections, %d repetitions (load %s, then %s), median "
                        "KB per connection: velmsrv %.1f, bare gRPC server %.1f\n",
                        name, kind, count, repetitions, loadBefore.c_str(), Load().c_str(),
                        Median(sides.velmsrv), Median(sides.bare));
            bench::PrintFigure(std::string("velmsrv RSS per idle connection, ") + name + ", " +
                                   kind + " / bare gRPC server",
                               bench::Ratios(sides.velmsrv, sides.bare), 1.2);
        }
    return 0;
}
