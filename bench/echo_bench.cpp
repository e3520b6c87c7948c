// A raw gRPC unary echo of 131 bytes on loopback: the least a network round
// trip of one communication area costs here. Prints "p50 p99" in µs; the
// network benchmark runs it beside the library's round trip. Given a
// velmsrv's HOST:PORT and a user, it calls that server's Read of the area
// given on standard input instead, so that the server's share shows apart.
#include "bench/latency.h"
#include "commarea/commarea.h"
#include "wire/lockgraph.h"
#include "wire/velm.grpc.pb.h"

#include <grpcpp/grpcpp.h>

#include <cstdio>
#include <cstdlib>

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

}  // namespace

int main(int argc, char** argv) {
    int count = argc > 1 ? std::atoi(argv[1]) : 2000;
    wire::StopLockOrderGraph();  // as velmsrv and the library's network module do
    Echo echo;
    int port = 0;
    grpc::ServerBuilder builder;
    builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
    builder.RegisterService(&echo);
    std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
    if (!server || !port) return 1;
    std::string target = argc > 4 ? argv[2] : "127.0.0.1:" + std::to_string(port);
    auto stub =
        velm::v1::Records::NewStub(grpc::CreateChannel(target, grpc::InsecureChannelCredentials()));
    velm::v1::CallRequest request;
    std::string area(COMMAREA_LENGTH, 'x');
    if (argc > 4) {
        std::fread(area.data(), 1, area.size(), stdin);
        request.set_program("ZURURAVI");
        request.set_userid(argv[3]);
        request.set_password(argv[4]);
    }
    request.set_commarea(area);
    bool failed = false;
    auto samples = benchlat::Measure(200, count, [&] {
        grpc::ClientContext context;
        velm::v1::CallReply reply;
        failed = failed || !stub->Call(&context, request, &reply).ok() ||
                 reply.commarea().size() != COMMAREA_LENGTH;
    });
    server->Shutdown();
    if (failed) return 1;
    std::printf("%.1f %.1f\n", benchlat::Percentile(samples, 50),
                benchlat::Percentile(samples, 99));
    return 0;
}
