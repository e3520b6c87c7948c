#include "server/service.h"

#include "programs/serve.h"
#include "server/decode.h"
#include "server/log.h"
#include "server/password.h"

#include <cstdint>

namespace velmsrv {

// One call from its arrival to its reply. Two operations come back on the
// worker's queue after the arrival (the initial metadata sent, the reply
// sent); the state goes when both have.
struct RecordsService::CallState {
    grpc::ServerContext context;
    velm::v1::CallRequest request;
    velm::v1::CallReply reply;
    grpc::ServerAsyncResponseWriter<velm::v1::CallReply> responder{&context};
    int outstanding = 0;

    void* Arrived() { return this; }
    void* Sent() { return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(this) | 1); }
    static CallState* Of(void* tag, bool& sent) {
        auto bits = reinterpret_cast<uintptr_t>(tag);
        sent = (bits & 1) != 0;
        return reinterpret_cast<CallState*>(bits & ~uintptr_t{1});
    }
};

RecordsService::RecordsService(programs::Store& store, Authenticator& auth) : store_(store), auth_(auth) {}

RecordsService::~RecordsService() { Stop(); }

void RecordsService::Register(grpc::ServerBuilder& builder, int threads) {
    builder.RegisterService(&async_);
    for (int i = 0; i < threads; ++i) queues_.push_back(builder.AddCompletionQueue());
}

void RecordsService::Start() {
    for (auto& queue : queues_) workers_.emplace_back([this, q = queue.get()] { Work(q); });
}

void RecordsService::Stop() {
    if (stopped_) return;
    stopped_ = true;
    for (auto& queue : queues_) queue->Shutdown();
    for (std::thread& t : workers_) t.join();
    // Queues that never had a worker (the server did not start) are
    // drained here: a queue is destroyed only empty.
    if (workers_.empty())
        for (auto& queue : queues_) {
            void* tag = nullptr;
            bool ok = false;
            while (queue->Next(&tag, &ok)) {
            }
        }
    workers_.clear();
}

void RecordsService::Await(grpc::ServerCompletionQueue* queue) {
    auto* call = new CallState;
    async_.RequestCall(&call->context, &call->request, &call->responder, queue, queue, call->Arrived());
}

void RecordsService::Work(grpc::ServerCompletionQueue* queue) {
    Await(queue);
    void* tag = nullptr;
    bool ok = false;
    while (queue->Next(&tag, &ok)) {
        bool sent = false;
        CallState* call = CallState::Of(tag, sent);
        if (sent) {
            if (--call->outstanding == 0) delete call;
            continue;
        }
        if (!ok) { // the server is shutting down: no call came
            delete call;
            continue;
        }
        // The client learns at once that its request has arrived: a
        // failure after this may have been applied, one before it was not.
        call->outstanding = 2;
        call->responder.SendInitialMetadata(call->Sent());
        call->responder.Finish(call->reply, Handle(&call->context, call->request, call->reply), call->Sent());
        // Only now free for the next call: one arriving meanwhile goes to
        // a worker that can start it.
        Await(queue);
    }
}

grpc::Status RecordsService::Handle(grpc::ServerContext* context, const velm::v1::CallRequest& request,
                                    velm::v1::CallReply& reply) {
    if (context->deadline() - std::chrono::system_clock::now() < kDeadlineMargin)
        return grpc::Status(grpc::StatusCode::ABORTED,
                            "not started: too little time left before the call's deadline");
    DecodedCall call;
    std::string reason;
    std::string peer = PeerHost(context->peer());
    switch (DecodeCall(request, call, reason)) {
    case DecodeResult::Ok: break;
    case DecodeResult::Malformed: return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, reason);
    case DecodeResult::Credentials:
        Log("refused credentials of user '" + Printable(request.userid()) + "' from " + peer + ": " + reason);
        return grpc::Status(grpc::StatusCode::UNAUTHENTICATED, reason);
    }
    AuthResult verdict = auth_.Check(call.userid, call.password, peer, reason);
    Wipe(call.password);
    if (verdict == AuthResult::Failed) {
        // The users live in the record database: while it cannot be read
        // (a database server restarting, say) the request gets the store's
        // own refusal, not applied, as any request of that moment does.
        Log(reason);
        programs::Refuse(call.area, "The record database is not available");
        reply.set_commarea(reinterpret_cast<const char*>(&call.area), COMMAREA_LENGTH);
        return grpc::Status::OK;
    }
    if (verdict != AuthResult::Ok) {
        Log("refused credentials of user '" + Printable(call.userid) + "' from " + peer + ": " + reason);
        return grpc::Status(grpc::StatusCode::UNAUTHENTICATED, reason);
    }
    // The latest moment a change may commit, and a lock be waited for.
    auto left = context->deadline() - std::chrono::system_clock::now();
    auto latest = std::chrono::steady_clock::now() +
                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(left) - kDeadlineMargin;
    bool late = false;
    programs::Bounds bounds;
    bounds.lockUntil = latest;
    bounds.mayCommit = [&late, latest] {
        late = std::chrono::steady_clock::now() >= latest;
        return !late;
    };
    programs::Serve(store_, call.programIndex, call.area, bounds);
    if (late)
        return grpc::Status(grpc::StatusCode::ABORTED,
                            "rolled back: it could not commit in time before the call's deadline");
    reply.set_commarea(reinterpret_cast<const char*>(&call.area), COMMAREA_LENGTH);
    return grpc::Status::OK;
}

std::string PeerHost(const std::string& peer) {
    size_t colon = peer.find(':');
    size_t last = peer.rfind(':');
    if (colon == std::string::npos || last == colon) return peer;
    std::string host = peer.substr(colon + 1, last - colon - 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return host;
}

}  // namespace velmsrv
