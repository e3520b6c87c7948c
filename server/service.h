// The record service: decodes a call, checks its credentials, runs its
// server program on the store and replies after the program's commit.
#ifndef SERVER_SERVICE_H
#define SERVER_SERVICE_H

#include "programs/store.h"
#include "server/auth.h"
#include "server/metrics.h"
#include "server/pool.h"
#include "wire/velm.grpc.pb.h"

#include <chrono>

namespace velmsrv {

// A call with less than this left before its deadline is not started, and
// its transaction is rolled back rather than committed that late: its
// reply could not be back in time, and the client would not know whether
// it was applied.
inline constexpr auto kDeadlineMargin = std::chrono::milliseconds(250);

class RecordsService final : public velm::v1::Records::CallbackService {
public:
    RecordsService(programs::Store& store, Authenticator& auth, Metrics& metrics, int threads);

    grpc::ServerUnaryReactor* Call(grpc::CallbackServerContext* context,
                                   const velm::v1::CallRequest* request,
                                   velm::v1::CallReply* reply) override;

private:
    // What the metrics learn of a call.
    struct Facts {
        std::string program = "unknown";
        std::string request = "unknown";
        Outcome outcome = Outcome::Failed;
    };

    grpc::Status Handle(grpc::CallbackServerContext* context, const velm::v1::CallRequest& request,
                        velm::v1::CallReply& reply, Facts& facts);
    grpc::Status Refused(const std::string& userid, const std::string& peer,
                         const std::string& reason, const char* metric, Facts& facts);

    programs::Store& store_;
    Authenticator& auth_;
    Metrics& metrics_;
    Pool pool_;
};

// The host part of a gRPC peer text ("ipv4:127.0.0.1:5000" -> "127.0.0.1").
std::string PeerHost(const std::string& peer);

}  // namespace velmsrv

#endif
