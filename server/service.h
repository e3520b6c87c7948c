// The record service: decodes a call, checks its credentials, runs its
// server program on the store and replies after the program's commit.
//
// Calls arrive on a few completion queues of the asynchronous API, each
// served by several threads of its own that take turns at waiting on it.
// The thread that takes a call from its queue runs it there and then, while
// another thread of the queue takes over the waiting, so a call reaches the
// store without a hand-off to another thread. Connections are spread over the queues as they are
// accepted, so the network work of many clients runs on several threads at once; a queue's
// connections wait only while every thread of that queue is busy with a call.
#ifndef SERVER_SERVICE_H
#define SERVER_SERVICE_H

#include "programs/store.h"
#include "server/auth.h"
#include "server/callmethod.h"
#include "server/decode.h"
#include "server/metrics.h"
#include "server/pollturn.h"
#include "server/requestpruner.h"
#include "wire/velm.grpc.pb.h"

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace velmsrv {

// A call with less than this left before its deadline is not started, and
// its transaction is rolled back rather than committed that late: its
// reply could not be back in time, and the client would not know whether
// it was applied.
inline constexpr auto kDeadlineMargin = std::chrono::milliseconds(250);

// Requests are a few hundred bytes; anything much larger is not ours, and
// is refused once read. gRPC itself refuses a request beyond 16 times
// this before it is read.
inline constexpr int kMaxRequestBytes = 4096;
inline constexpr int kMaxMessageBytes = 16 * kMaxRequestBytes;

// The one text of every refusal of a call's user ID and password (but a
// pause or a busy peer, which say so).
inline constexpr const char* kCredentialsRefused = "unknown user ID or wrong password";

class RecordsService {
public:
    RecordsService(programs::Store& store, Authenticator& auth, Metrics& metrics, int threads);
    ~RecordsService();

    // Registers the service and its completion queues with builder; then
    // Start once the server is built, and Stop once it has shut down.
    void Register(grpc::ServerBuilder& builder, int queues);
    void Start();
    void Stop();

private:
    struct CallState;
    // A queue's calls arrive on cq, and their events come there too: the
    // request read, the ends of what they send (the reply, the initial
    // metadata of a change).
    struct Queue {
        explicit Queue(TurnWatch& watch) : turn(watch) {}
        std::unique_ptr<grpc::ServerCompletionQueue> cq;
        PollTurn turn;
    };
    // What the metrics learn of a call.
    struct Facts {
        std::string program = "unknown";
        std::string request = "unknown";
        Outcome outcome = Outcome::Failed;
    };

    void Await(Queue& queue);
    void Drain(Queue& queue);
    CallState* NextArrival(Queue& queue);
    void Unread(CallState* call);
    void Run(CallState* call);
    // beforeChange runs just before a program that may change the store.
    // The request's password is wiped once decoded.
    grpc::Status Handle(grpc::ServerContext* context, velm::v1::CallRequest& request,
                        velm::v1::CallReply& reply, const std::function<void()>& beforeChange,
                        Facts& facts);
    // One call's request on its way through Handle.
    struct Request {
        grpc::ServerContext* context;
        DecodedCall& call;
        const std::string& peer;
        velm::v1::CallReply& reply;
        std::function<void()> tell;  // before a change runs
        Facts& facts;
    };
    grpc::Status CheckedWithin(Request& r);
    grpc::Status NotChecked(Request& r, AuthResult verdict, const std::string& reason);
    grpc::Status Perform(Request& r, const programs::Admission* admission);
    grpc::Status Refused(const std::string& userid, const std::string& peer,
                         const std::string& reason, const char* metric, Facts& facts,
                         bool held = false);
    grpc::Status Refused(Request& r, AuthResult verdict, const std::string& reason);

    programs::Store& store_;
    Authenticator& auth_;
    Metrics& metrics_;
    CallMethod method_;
    TurnWatch watch_;  // before the queues, whose turns it watches
    std::vector<std::unique_ptr<Queue>> queues_;
    int threads_;
    std::vector<std::thread> callThreads_;
    RequestPruner pruner_;  // forgets the request ids of the store in the background
    bool stopped_ = false;
};

// The host part of a gRPC peer text ("ipv4:127.0.0.1:5000" -> "127.0.0.1").
std::string PeerHost(const std::string& peer);

}  // namespace velmsrv

#endif
