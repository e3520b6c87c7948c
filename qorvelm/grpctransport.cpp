// libqorvelm-grpc.so: the network transport. One channel per endpoint, made
// when the endpoint is first used and shared by every request to it; each
// request is one asynchronous unary call whose completion arrives on one of
// gRPC's threads, which hands the result to the library (FinishRequest
// posts the notification). No thread is held per request.
//
// What a failure means for the operator depends on whether the request may
// have reached a server: a failure on a connection that was up when the
// call started, or after velmsrv's initial metadata came, may have been
// applied and is OUTCOME_UNKNOWN; a failure before either is TRANSPORT or
// TIMEOUT, and nothing was applied. velmsrv sends that metadata before it
// runs a change only to a call that started without a connection; the
// others say they need none (a read changes nothing, and velmsrv answers
// it in one piece).
#include "qorvelm/netmodule.h"
#include "qorvelm/qorvelm.h"
#include "wire/grpcprocess.h"
#include "wire/velm.grpc.pb.h"

#include <grpcpp/grpcpp.h>

#include <atomic>
#include <memory>
#include <string.h>

namespace qorvelm {
namespace {

// gRPC's own deadline passes this much before the request's deadline, so
// that its answer is in well within the time-out. (A started request is
// claimed: the library's own timer no longer completes it.)
constexpr auto kBeforeLibraryTimer = std::chrono::milliseconds(100);
// A restarting server is found again within about this long. (gRPC's
// minimum reconnect backoff is also its connect time-out, so it keeps its
// default: a slow TLS handshake must not be cut short.)
constexpr int kMaxReconnectBackoffMs = 2000;
constexpr int kInitialReconnectBackoffMs = 100;

class GrpcTransport;

struct Outcome {
    uint16_t result;
    std::string reason;  // empty when result is QOR_OK
};

Outcome Classify(const grpc::Status& status, bool mayHaveArrived) {
    using grpc::StatusCode;
    std::string message = status.error_message();
    switch (status.error_code()) {
    case StatusCode::OK: return {QOR_OK, ""};
    case StatusCode::UNAUTHENTICATED:
        return {QOR_ERR_CREDENTIALS, "the server refused the user ID and password: " + message};
    case StatusCode::ABORTED: return {QOR_ERR_TIMEOUT, "not applied: " + message};
    case StatusCode::INVALID_ARGUMENT:
        return {QOR_ERR_TRANSPORT, "the server refused the request: " + message};
    default: break;
    }
    if (mayHaveArrived)
        return {QOR_ERR_OUTCOME_UNKNOWN,
                "the request was sent but its reply was lost (" + message +
                    "); the change may have been applied; read the record again"};
    if (status.error_code() == StatusCode::DEADLINE_EXCEEDED)
        return {QOR_ERR_TIMEOUT, "no server answered within the time-out; nothing was applied"};
    return {QOR_ERR_TRANSPORT, "no server reached (" + message + "); nothing was applied"};
}

// One attempt of one request.
class Call final : public grpc::ClientUnaryReactor {
public:
    Call(GrpcTransport& owner, uint64_t token, std::chrono::steady_clock::time_point deadline,
         std::shared_ptr<velm::v1::CallRequest> request, bool waitForReady);
    void Start();
    void OnReadInitialMetadataDone(bool ok) override { arrived_ = arrived_ || ok; }
    void OnDone(const grpc::Status& status) override;

private:
    GrpcTransport& owner_;
    uint64_t token_;
    std::chrono::steady_clock::time_point deadline_;
    std::shared_ptr<velm::v1::CallRequest> request_;
    bool waitForReady_;
    bool connectedAtStart_ = false;
    std::atomic<bool> arrived_{false};
    grpc::ClientContext context_;
    velm::v1::CallReply reply_;
};

class GrpcTransport final : public Transport {
public:
    GrpcTransport(const NetHost& host, const NetEndpoint& endpoint)
        : host_(host), text_(endpoint.text), channel_(MakeChannel(endpoint)),
          stub_(velm::v1::Records::NewStub(channel_)) {}

    bool Perform(Job&, std::string& error) override {
        error = "the network transport runs its requests itself";
        return false;
    }

    bool Start(Job& job) override {
        if (!host_.claim(job.token)) return true;  // its time-out is reported already
        auto request = std::make_shared<velm::v1::CallRequest>();
        request->set_program(job.programName);
        request->set_userid(job.achUserid, sizeof job.achUserid);
        request->set_password(job.achPassword, sizeof job.achPassword);
        request->set_commarea(reinterpret_cast<const char*>(&job.area), COMMAREA_LENGTH);
        explicit_bzero(job.achPassword, sizeof job.achPassword);
        (new Call(*this, job.token, job.deadline, std::move(request), false))->Start();
        return true;
    }

    // A request that found no connection is tried once more, waiting for
    // one until its deadline, when this endpoint has answered before: the
    // server is most likely restarting. A request that may have reached a
    // server is never sent again.
    bool Retry(uint64_t token, std::chrono::steady_clock::time_point deadline,
               std::shared_ptr<velm::v1::CallRequest> request, const grpc::Status& status) {
        if (status.error_code() != grpc::StatusCode::UNAVAILABLE || !answered_) return false;
        if (deadline - std::chrono::steady_clock::now() < 2 * kBeforeLibraryTimer) return false;
        grpc::experimental::ChannelResetConnectionBackoff(channel_.get());
        (new Call(*this, token, deadline, std::move(request), true))->Start();
        return true;
    }

    void Finish(uint64_t token, const Outcome& outcome, const velm::v1::CallReply& reply) {
        if (outcome.result != QOR_OK) {
            host_.log(text_ + ": " + outcome.reason);
            host_.finish(token, outcome.result, nullptr);
            return;
        }
        answered_ = true;
        _COMMAREA area{};
        std::memcpy(&area, reply.commarea().data(), COMMAREA_LENGTH);
        host_.finish(token, QOR_OK, &area);
    }

    void Answered() { answered_ = true; }
    grpc::Channel& channel() { return *channel_; }
    velm::v1::Records::Stub& stub() { return *stub_; }

private:
    static std::shared_ptr<grpc::Channel> MakeChannel(const NetEndpoint& endpoint) {
        grpc::ChannelArguments args;
        args.SetInt(GRPC_ARG_MAX_RECONNECT_BACKOFF_MS, kMaxReconnectBackoffMs);
        args.SetInt(GRPC_ARG_INITIAL_RECONNECT_BACKOFF_MS, kInitialReconnectBackoffMs);
        std::shared_ptr<grpc::ChannelCredentials> creds = grpc::InsecureChannelCredentials();
        if (endpoint.tls) {
            grpc::SslCredentialsOptions ssl;
            ssl.pem_root_certs = endpoint.caPem;
            creds = grpc::SslCredentials(ssl);
        }
        return grpc::CreateCustomChannel(endpoint.target, creds, args);
    }

    NetHost host_;
    std::string text_;
    std::shared_ptr<grpc::Channel> channel_;
    std::unique_ptr<velm::v1::Records::Stub> stub_;
    std::atomic<bool> answered_{false};
};

Call::Call(GrpcTransport& owner, uint64_t token, std::chrono::steady_clock::time_point deadline,
           std::shared_ptr<velm::v1::CallRequest> request, bool waitForReady)
    : owner_(owner), token_(token), deadline_(deadline), request_(std::move(request)),
      waitForReady_(waitForReady) {}

void Call::Start() {
    auto left = deadline_ - std::chrono::steady_clock::now() - kBeforeLibraryTimer;
    context_.set_deadline(std::chrono::system_clock::now() +
                          std::chrono::duration_cast<std::chrono::system_clock::duration>(left));
    context_.set_wait_for_ready(waitForReady_);
    connectedAtStart_ = owner_.channel().GetState(false) == GRPC_CHANNEL_READY;
    request_->set_arrival_known(connectedAtStart_);  // a failure counts as arrived anyway
    owner_.stub().async()->Call(&context_, request_.get(), &reply_, this);
    StartCall();
}

void Call::OnDone(const grpc::Status& status) {
    bool mayHaveArrived = arrived_ || connectedAtStart_;
    std::unique_ptr<Call> self(this);
    if (!mayHaveArrived && !waitForReady_ && owner_.Retry(token_, deadline_, request_, status))
        return;
    Outcome outcome = Classify(status, mayHaveArrived);
    if (outcome.result == QOR_OK && reply_.commarea().size() != COMMAREA_LENGTH)
        outcome = {QOR_ERR_OUTCOME_UNKNOWN,
                   "the server's reply is not a communication area; the change may "
                   "have been applied; read the record again"};
    if (mayHaveArrived) owner_.Answered();
    owner_.Finish(token_, outcome, reply_);
}

}  // namespace
}  // namespace qorvelm

extern "C" __attribute__((visibility("default"))) qorvelm::Transport*
QorvelmNetTransport(const qorvelm::NetHost& host, const qorvelm::NetEndpoint& endpoint,
                    std::string& error) {
    try {
        wire::PrepareGrpcProcess();  // before the first channel starts gRPC
        return new qorvelm::GrpcTransport(host, endpoint);
    } catch (const std::exception& e) {
        error = std::string("the network transport could not start: ") + e.what();
        return nullptr;
    }
}
