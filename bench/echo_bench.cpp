// A raw gRPC unary echo of 131 bytes on loopback: the least a network round
// trip of one communication area costs here. Prints "p50 p99" in µs; the
// network benchmark runs it beside the library's round trip.
#include "bench/latency.h"
#include "commarea/commarea.h"
#include "wire/velm.grpc.pb.h"

#include <grpcpp/grpcpp.h>

#include <cstdio>
#include <cstdlib>

namespace {

class Echo final : public velm::v1::Records::CallbackService {
    grpc::ServerUnaryReactor* Call(grpc::CallbackServerContext* context, const velm::v1::CallRequest* request,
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
    Echo echo;
    int port = 0;
    grpc::ServerBuilder builder;
    builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
    builder.RegisterService(&echo);
    std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
    if (!server || !port) return 1;
    auto stub = velm::v1::Records::NewStub(
        grpc::CreateChannel("127.0.0.1:" + std::to_string(port), grpc::InsecureChannelCredentials()));
    velm::v1::CallRequest request;
    request.set_commarea(std::string(COMMAREA_LENGTH, 'x'));
    bool failed = false;
    auto samples = benchlat::Measure(200, count, [&] {
        grpc::ClientContext context;
        velm::v1::CallReply reply;
        failed = failed || !stub->Call(&context, request, &reply).ok() || reply.commarea().size() != COMMAREA_LENGTH;
    });
    server->Shutdown();
    if (failed) return 1;
    std::printf("%.1f %.1f\n", benchlat::Percentile(samples, 50), benchlat::Percentile(samples, 99));
    return 0;
}
