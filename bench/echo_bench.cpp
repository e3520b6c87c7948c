// The best-known way to make one network round trip of a communication area
// here: a raw gRPC unary echo of 131 bytes on loopback through the
// asynchronous API on both sides — the server with one completion queue per
// thread, the client one call at a time on a completion queue of its own
// (the blocking stub makes a queue for every call). Given a velmsrv's
// HOST:PORT, a user and a file holding a communication area, it makes raw
// asynchronous calls of that server's Read too, so that the server's share
// shows apart. With a certificate and key (and the CA that signed them) both
// the echo and those calls speak TLS, as the library's grpcs:// does.
// It stays up for the network benchmark, which interleaves its rounds with
// the library's: each line "echo N" or "velmsrv N" on standard input runs N
// calls of that kind and answers "P50 P99" in µs on standard output.
// Usage: echo_bench [TARGET USER PASSWORD AREA_FILE [CERT KEY CA]]
// As "echo_bench serve [CERT KEY]" it is only the echo server, the bare
// side of the idle-connection benchmark: it prints its port and serves
// until its standard input ends.
#include "bench/latency.h"
#include "commarea/commarea.h"
#include "wire/grpcprocess.h"
#include "wire/velm.grpc.pb.h"

#include <grpcpp/grpcpp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using velm::v1::CallReply;
using velm::v1::CallRequest;
using velm::v1::Records;

constexpr int kServerThreads = 2;

// One call being served: asked for, answered, then finished.
struct ServedCall {
    ServedCall(Records::AsyncService& s, grpc::ServerCompletionQueue& q)
        : service(s), queue(q), responder(&context) {
        service.RequestCall(&context, &request, &responder, &queue, &queue, this);
    }
    // The queue's event for this call: the request came, or its answer went.
    void Proceed() {
        if (answered) {
            delete this;
            return;
        }
        new ServedCall(service, queue);
        reply.set_commarea(request.commarea());
        answered = true;
        responder.Finish(reply, grpc::Status::OK, this);
    }

    Records::AsyncService& service;
    grpc::ServerCompletionQueue& queue;
    grpc::ServerContext context;
    CallRequest request;
    CallReply reply;
    grpc::ServerAsyncResponseWriter<CallReply> responder;
    bool answered = false;
};

class AsyncEcho {
public:
    bool Start(const std::shared_ptr<grpc::ServerCredentials>& credentials) {
        grpc::ServerBuilder builder;
        builder.AddListeningPort("127.0.0.1:0", credentials, &port_);
        builder.RegisterService(&service_);
        for (int i = 0; i < kServerThreads; ++i) queues_.push_back(builder.AddCompletionQueue());
        server_ = builder.BuildAndStart();
        if (!server_ || !port_) return false;
        for (auto& queue : queues_) threads_.emplace_back([this, q = queue.get()] { Serve(*q); });
        return true;
    }
    ~AsyncEcho() {
        if (server_) server_->Shutdown();
        for (auto& queue : queues_) queue->Shutdown();
        for (std::thread& t : threads_) t.join();
    }
    int port() const { return port_; }

private:
    void Serve(grpc::ServerCompletionQueue& queue) {
        new ServedCall(service_, queue);
        void* tag = nullptr;
        bool ok = false;
        while (queue.Next(&tag, &ok)) {
            auto* call = static_cast<ServedCall*>(tag);
            if (ok)
                call->Proceed();
            else
                delete call;
        }
    }

    Records::AsyncService service_;
    std::vector<std::unique_ptr<grpc::ServerCompletionQueue>> queues_;
    std::vector<std::thread> threads_;
    std::unique_ptr<grpc::Server> server_;
    int port_ = 0;
};

// A client that makes one call at a time on its own completion queue.
class AsyncClient {
public:
    explicit AsyncClient(std::shared_ptr<grpc::Channel> channel)
        : stub_(Records::NewStub(std::move(channel))) {}
    ~AsyncClient() {
        queue_.Shutdown();
        void* tag = nullptr;
        bool ok = false;
        while (queue_.Next(&tag, &ok)) {}
    }
    bool Call(const CallRequest& request) {
        grpc::ClientContext context;
        CallReply reply;
        grpc::Status status;
        auto call = stub_->AsyncCall(&context, request, &queue_);
        call->Finish(&reply, &status, &reply);
        void* tag = nullptr;
        bool ok = false;
        return queue_.Next(&tag, &ok) && ok && status.ok() &&
               reply.commarea().size() == COMMAREA_LENGTH;
    }

private:
    std::unique_ptr<Records::Stub> stub_;
    grpc::CompletionQueue queue_;
};

// N timed calls (after a few unmeasured); "P50 P99".
bool Round(AsyncClient& client, const CallRequest& request, int count) {
    bool failed = false;
    auto samples = benchlat::Measure(20, count, [&] { failed = failed || !client.Call(request); });
    if (failed) return false;
    std::printf("%.1f %.1f\n", benchlat::Percentile(samples, 50),
                benchlat::Percentile(samples, 99));
    std::fflush(stdout);
    return true;
}

std::string ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// TLS with the given files, or plaintext without them.
struct Wire {
    std::shared_ptr<grpc::ServerCredentials> server = grpc::InsecureServerCredentials();
    std::shared_ptr<grpc::ChannelCredentials> client = grpc::InsecureChannelCredentials();
    bool tls = false;
};

std::shared_ptr<grpc::ServerCredentials> ServerTls(const char* cert, const char* key) {
    grpc::SslServerCredentialsOptions server;
    server.pem_key_cert_pairs.push_back({ReadFile(key), ReadFile(cert)});
    return grpc::SslServerCredentials(server);
}

Wire MakeWire(int argc, char** argv) {
    Wire wire;
    if (argc <= 7) return wire;
    grpc::SslCredentialsOptions client;
    client.pem_root_certs = ReadFile(argv[7]);
    wire.server = ServerTls(argv[5], argv[6]);
    wire.client = grpc::SslCredentials(client);
    wire.tls = true;
    return wire;
}

// The channel to target; a TLS one checks the certificate's name localhost.
std::shared_ptr<grpc::Channel> Channel(const std::string& target, const Wire& wire) {
    grpc::ChannelArguments args;
    if (wire.tls) args.SetSslTargetNameOverride("localhost");
    return grpc::CreateCustomChannel(target, wire.client, args);
}

// The echo server alone, with TLS when given a certificate and key.
int ServeOnly(int argc, char** argv) {
    AsyncEcho echo;
    if (!echo.Start(argc > 3 ? ServerTls(argv[2], argv[3]) : grpc::InsecureServerCredentials()))
        return 1;
    std::printf("%d\n", echo.port());
    std::fflush(stdout);
    while (std::getchar() != EOF) {}
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    wire::PrepareGrpcProcess();  // as velmsrv and the library's network module do
    if (argc > 1 && std::strcmp(argv[1], "serve") == 0) return ServeOnly(argc, argv);
    Wire wire = MakeWire(argc, argv);
    AsyncEcho echo;
    if (!echo.Start(wire.server)) return 1;
    AsyncClient echoClient(Channel("127.0.0.1:" + std::to_string(echo.port()), wire));
    CallRequest echoRequest;
    echoRequest.set_commarea(std::string(COMMAREA_LENGTH, 'x'));

    std::unique_ptr<AsyncClient> velmsrvClient;
    CallRequest readRequest;
    if (argc > 4) {
        velmsrvClient = std::make_unique<AsyncClient>(Channel(argv[1], wire));
        std::string area = ReadFile(argv[4]);
        if (area.size() != COMMAREA_LENGTH) return 1;
        readRequest.set_program("ZURURAVI");
        readRequest.set_userid(argv[2]);
        readRequest.set_password(argv[3]);
        readRequest.set_commarea(area);
    }
    char kind[16];
    int count = 0;
    while (std::scanf("%15s %d", kind, &count) == 2) {
        bool toVelmsrv = std::strcmp(kind, "velmsrv") == 0;
        if (toVelmsrv && !velmsrvClient) return 1;
        if (!Round(toVelmsrv ? *velmsrvClient : echoClient, toVelmsrv ? readRequest : echoRequest,
                   count))
            return 1;
    }
    return 0;
}
