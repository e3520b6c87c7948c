// A raw gRPC unary echo of 131 bytes on loopback: the least a network round
// trip of one communication area costs here. Given a velmsrv's HOST:PORT, a
// user and a file holding a communication area, it can also call that
// server's Read of the area, so that the server's share shows apart. It
// stays up for the network benchmark, which interleaves its rounds with the
// library's: each line "echo N" or "velmsrv N" on standard input runs N
// calls of that kind and answers "P50 P99" in µs on standard output.
#include "bench/latency.h"
#include "commarea/commarea.h"
#include "wire/grpcprocess.h"
#include "wire/velm.grpc.pb.h"

#include <grpcpp/grpcpp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

class Echo final : public velm::v1::Records::CallbackService {
    grpc::ServerUnaryReactor* Call(grpc::CallbackServerContext* context,
                                   const velm::v1::CallRequest* request,
                                   velm::v1::CallReply* reply) override {
        reply->set_commarea(request->commarea());
        grpc::ServerUnaryReactor* reactor = context->DefaultReactor();
        reactor->Finish(grpc::Status::OK);
        return reactor;
    }
};

// N timed calls of request on stub (after a few unmeasured); "P50 P99".
bool Round(velm::v1::Records::Stub& stub, const velm::v1::CallRequest& request, int count) {
    bool failed = false;
    auto samples = benchlat::Measure(20, count, [&] {
        grpc::ClientContext context;
        velm::v1::CallReply reply;
        failed = failed || !stub.Call(&context, request, &reply).ok() ||
                 reply.commarea().size() != COMMAREA_LENGTH;
    });
    if (failed) return false;
    std::printf("%.1f %.1f\n", benchlat::Percentile(samples, 50),
                benchlat::Percentile(samples, 99));
    std::fflush(stdout);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    wire::PrepareGrpcProcess();  // as velmsrv and the library's network module do
    Echo echo;
    int port = 0;
    grpc::ServerBuilder builder;
    builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
    builder.RegisterService(&echo);
    std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
    if (!server || !port) return 1;
    auto echoStub = velm::v1::Records::NewStub(grpc::CreateChannel(
        "127.0.0.1:" + std::to_string(port), grpc::InsecureChannelCredentials()));
    velm::v1::CallRequest echoRequest;
    echoRequest.set_commarea(std::string(COMMAREA_LENGTH, 'x'));

    std::unique_ptr<velm::v1::Records::Stub> velmsrvStub;
    velm::v1::CallRequest readRequest;
    if (argc > 4) {
        velmsrvStub = velm::v1::Records::NewStub(
            grpc::CreateChannel(argv[1], grpc::InsecureChannelCredentials()));
        std::string area(COMMAREA_LENGTH, '\0');
        FILE* f = std::fopen(argv[4], "rb");
        if (!f || std::fread(area.data(), 1, area.size(), f) != area.size()) return 1;
        std::fclose(f);
        readRequest.set_program("ZURURAVI");
        readRequest.set_userid(argv[2]);
        readRequest.set_password(argv[3]);
        readRequest.set_commarea(area);
    }
    char kind[16];
    int count = 0;
    while (std::scanf("%15s %d", kind, &count) == 2) {
        bool toVelmsrv = std::strcmp(kind, "velmsrv") == 0;
        if (toVelmsrv && !velmsrvStub) return 1;
        if (!Round(toVelmsrv ? *velmsrvStub : *echoStub, toVelmsrv ? readRequest : echoRequest,
                   count))
            return 1;
    }
    server->Shutdown();
    return 0;
}
