// The record service: decodes a call, checks its credentials, runs its
// server program on the store and replies after the program's commit.
#ifndef SERVER_SERVICE_H
#define SERVER_SERVICE_H

#include "programs/store.h"
#include "server/auth.h"
#include "wire/velm.grpc.pb.h"

#include <grpcpp/grpcpp.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace velmsrv {

// A call with less than this left before its deadline is not started, and
// its transaction is rolled back rather than committed that late: its
// reply could not be back in time, and the client would not know whether
// it was applied.
inline constexpr auto kDeadlineMargin = std::chrono::milliseconds(250);

// On gRPC's asynchronous API, each worker thread with a completion queue of
// its own: a worker that is free asks for the next call, tells its client
// at once that the call has arrived, runs it on the store and replies
// itself. A call so passes no other thread on its way, and while every
// worker is busy the calls wait in gRPC, not yet begun.
class RecordsService {
public:
    RecordsService(programs::Store& store, Authenticator& auth);
    ~RecordsService(); // Stop, when it was not called

    // Registers the service and a completion queue per worker on builder.
    void Register(grpc::ServerBuilder& builder, int threads);
    // Starts the workers, once the server is built and started.
    void Start();
    // After the server's Shutdown: lets the workers finish what their
    // queues still hold, then joins them.
    void Stop();

private:
    struct CallState;
    void Await(grpc::ServerCompletionQueue* queue);
    void Work(grpc::ServerCompletionQueue* queue);
    grpc::Status Handle(grpc::ServerContext* context, const velm::v1::CallRequest& request,
                        velm::v1::CallReply& reply);

    programs::Store& store_;
    Authenticator& auth_;
    velm::v1::Records::AsyncService async_;
    std::vector<std::unique_ptr<grpc::ServerCompletionQueue>> queues_;
    std::vector<std::thread> workers_;
    bool stopped_ = false;
};

// The host part of a gRPC peer text ("ipv4:127.0.0.1:5000" -> "127.0.0.1").
std::string PeerHost(const std::string& peer);

}  // namespace velmsrv

#endif
