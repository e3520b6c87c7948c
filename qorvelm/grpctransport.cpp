// libqorvelm-grpc.so: the network transport. One channel per endpoint, made
// when the endpoint is first used and shared by every request to it; each
// sending of a request is one asynchronous unary call whose completion
// arrives on one of gRPC's threads, which hands the result to the library
// (FinishRequest posts the notification). No thread is held per request.
//
// A request is sent only on a connection that is up, and from then on it
// may have reached the server: a failure after that may have been applied.
// Every request carries an id of its own. A server that remembers ids (it
// says so in its replies) applies a change of one id at most once and
// answers a sending again with the first one's reply, so a request whose
// connection broke is sent again, on a new connection with a pause that
// grows, until a server answers it or its deadline comes; a read is sent
// again to any server. A request that never found a connection up waits
// for one a few seconds at most, and nothing of it was applied.
#include "qorvelm/netmodule.h"
#include "qorvelm/qorvelm.h"
#include "wire/grpcprocess.h"
#include "wire/handoff.h"
#include "wire/velm.grpc.pb.h"

#include <grpcpp/grpcpp.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <string.h>
#include <thread>

namespace qorvelm {
namespace {

using Clock = std::chrono::steady_clock;

// gRPC's own deadline passes this much before the request's deadline, so
// that its answer is in well within the time-out. (A started request is
// claimed: the library's own timer no longer completes it.)
constexpr auto kBeforeLibraryTimer = std::chrono::milliseconds(100);
// A request that was never sent gives up waiting for a connection after
// this: no server is there, and the operator may simply try again.
constexpr auto kConnectWait = std::chrono::seconds(3);
// The pause before a request is sent again doubles from the first to the
// last; a server restarting is found again within about the last.
constexpr auto kFirstPause = std::chrono::milliseconds(50);
constexpr auto kLastPause = std::chrono::milliseconds(800);
// How long the thread that waits for connections sleeps at a time in a
// channel's state, so that a request's own moments are kept.
constexpr auto kStateWait = std::chrono::milliseconds(50);
// A restarting server is found again within about this long. (gRPC's
// minimum reconnect backoff is also its connect time-out, so it keeps its
// default: a slow TLS handshake must not be cut short.)
constexpr int kMaxReconnectBackoffMs = 1000;
constexpr int kInitialReconnectBackoffMs = 100;

const char kMayHaveBeenApplied[] = "; the change may have been applied; read the record again";

struct Outcome {
    uint16_t result;
    std::string reason;  // empty when result is QOR_OK
};

// One request, across all its sendings.
struct Request {
    uint64_t token = 0;
    Clock::time_point deadline;
    velm::v1::CallRequest message;
    bool change = true;  // false: a read, which changes nothing
    bool sent = false;   // an earlier sending may have reached a server
    int sendings = 0;
    Clock::time_point notBefore;  // not sent again before this
    Clock::time_point connectBy;  // never sent: no connection waited for after this
    std::string lastFailure;      // what became of the last sending, for the log
};

class GrpcTransport;

// One sending of one request.
class Call final : public grpc::ClientUnaryReactor {
public:
    Call(GrpcTransport& owner, std::unique_ptr<Request> request);
    void Start();
    void OnDone(const grpc::Status& status) override;

private:
    GrpcTransport& owner_;
    std::unique_ptr<Request> request_;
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
        auto request = std::make_unique<Request>();
        request->token = job.token;
        request->deadline = job.deadline;
        request->change = job.area.chServerState != COMM_REQ_READ;
        request->connectBy = Clock::now() + kConnectWait;
        velm::v1::CallRequest& m = request->message;
        m.set_program(job.programName);
        m.set_userid(job.achUserid, sizeof job.achUserid);
        m.set_password(job.achPassword, sizeof job.achPassword);
        m.set_commarea(reinterpret_cast<const char*>(&job.area), COMMAREA_LENGTH);
        m.set_request_id(job.requestId, sizeof job.requestId);
        if (job.expectedBalance) m.set_expected_balance(*job.expectedBalance);
        m.set_arrival_known(true);  // sent only on a connection that is up
        explicit_bzero(job.achPassword, sizeof job.achPassword);
        Send(std::move(request));
        return true;
    }

    // Sends the request at once on a connection that is up; otherwise it
    // waits for one (and for its pause) on the waiting thread.
    void Send(std::unique_ptr<Request> request) {
        if (Clock::now() >= request->notBefore && channel_->GetState(false) == GRPC_CHANNEL_READY)
            return (new Call(*this, std::move(request)))->Start();
        {
            std::lock_guard lock(mutex_);
            waiting_.push_back(std::move(request));
            if (!waiter_.joinable()) waiter_ = std::thread([this] { WaitLoop(); });
        }
        wake_.notify_one();
    }

    // What became of one sending: the request is finished, or sent again.
    void Done(std::unique_ptr<Request> request, const grpc::Status& status,
              const velm::v1::CallReply& reply) {
        if (status.ok() && reply.settled()) remembers_ = true;
        Outcome outcome;
        if (Settled(*request, status, reply, outcome)) return Finish(*request, outcome, &reply);
        request->sent = true;
        request->lastFailure =
            status.ok() ? "a reply that was not the request's outcome" : status.error_message();
        if (!MaySendAgain(*request)) return Finish(*request, Unknown(*request, false), nullptr);
        if (!request->change) request->connectBy = Clock::now() + kConnectWait;
        auto pause = std::min<Clock::duration>(kFirstPause * (1 << std::min(request->sendings, 8)),
                                               kLastPause);
        request->notBefore = Clock::now() + pause;
        grpc::experimental::ChannelResetConnectionBackoff(channel_.get());
        Send(std::move(request));
    }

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

    // Whether this sending's answer is the request's outcome. The first
    // sending's is, whatever it says; after one that may have arrived only
    // a reply the server says is the outcome (and a refusal of the request
    // as malformed, which it was each time) ends it.
    bool Settled(const Request& request, const grpc::Status& status,
                 const velm::v1::CallReply& reply, Outcome& outcome) const {
        using grpc::StatusCode;
        std::string message = status.error_message();
        bool trusted = !request.sent || !request.change;
        switch (status.error_code()) {
        case StatusCode::OK:
            if (reply.commarea().size() != COMMAREA_LENGTH) {
                outcome = {QOR_ERR_OUTCOME_UNKNOWN,
                           std::string("the server's reply is not a communication area") +
                               kMayHaveBeenApplied};
                return true;
            }
            outcome = {QOR_OK, ""};
            return trusted || reply.settled();
        case StatusCode::INVALID_ARGUMENT:
            outcome = {QOR_ERR_TRANSPORT, "the server refused the request: " + message};
            return true;
        case StatusCode::UNAUTHENTICATED:
        // A pause after repeated failures, or too many logins of one address
        // being checked at once: refused before any program ran, as above.
        case StatusCode::RESOURCE_EXHAUSTED:
            outcome = {QOR_ERR_CREDENTIALS,
                       "the server refused the user ID and password: " + message};
            return trusted;
        case StatusCode::ABORTED:
            outcome = {QOR_ERR_TIMEOUT, "not applied: " + message};
            return trusted;
        default: return false;
        }
    }

    // A sending that may have arrived is repeated only where that cannot
    // apply it twice, and only while there is time for an answer.
    bool MaySendAgain(const Request& request) const {
        if (request.change && !remembers_) return false;
        return request.deadline - Clock::now() > 3 * kBeforeLibraryTimer;
    }

    // The end of a request no server answered in time, or (noConnection)
    // for which no connection could be made.
    Outcome Unknown(const Request& request, bool noConnection) const {
        if (!request.sent || (noConnection && !request.change))
            return {QOR_ERR_TRANSPORT,
                    "no server reached (" + request.lastFailure + "); nothing was applied"};
        if (!request.change)
            return {QOR_ERR_TIMEOUT,
                    "no server answered within the time-out (" + request.lastFailure + ")"};
        return {QOR_ERR_OUTCOME_UNKNOWN, "the request was sent but no reply came (" +
                                             request.lastFailure + ")" + kMayHaveBeenApplied};
    }

    void Finish(Request& request, const Outcome& outcome, const velm::v1::CallReply* reply) {
        std::string& password = *request.message.mutable_password();
        explicit_bzero(password.data(), password.size());
        if (outcome.result != QOR_OK) {
            host_.log(text_ + ": " + outcome.reason);
            host_.finish(request.token, outcome.result, nullptr);
            return;
        }
        _COMMAREA area{};
        std::memcpy(&area, reply->commarea().data(), COMMAREA_LENGTH);
        host_.finish(request.token, QOR_OK, &area);
    }

    // The moment a waiting request gives up: a change that may have arrived
    // waits until its deadline, any other request for a connection a few
    // seconds at most.
    static Clock::time_point GiveUpAt(const Request& request) {
        Clock::time_point last = request.deadline - kBeforeLibraryTimer;
        return request.sent && request.change ? last : std::min(last, request.connectBy);
    }

    // The requests that wait for a connection or their pause. The thread
    // sleeps while none waits; while some wait for a connection it asks the
    // channel to connect and watches its state.
    void WaitLoop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return !waiting_.empty(); });
            Clock::time_point now = Clock::now();
            grpc_connectivity_state state = channel_->GetState(true);
            std::vector<std::unique_ptr<Request>> ready, expired;
            Clock::time_point next = Clock::time_point::max();
            bool connecting = false;
            for (auto it = waiting_.begin(); it != waiting_.end();) {
                Request& r = **it;
                if (now >= GiveUpAt(r)) {
                    expired.push_back(std::move(*it));
                } else if (now < r.notBefore) {
                    next = std::min(next, r.notBefore);
                    ++it;
                    continue;
                } else if (state == GRPC_CHANNEL_READY) {
                    ready.push_back(std::move(*it));
                } else {
                    connecting = true;
                    next = std::min(next, GiveUpAt(r));
                    ++it;
                    continue;
                }
                it = waiting_.erase(it);
            }
            lock.unlock();
            for (auto& r : ready) (new Call(*this, std::move(r)))->Start();
            for (auto& r : expired) {
                if (r->lastFailure.empty()) r->lastFailure = "no connection could be made";
                Finish(*r, Unknown(*r, Clock::now() >= r->connectBy), nullptr);
            }
            if (connecting) {
                auto wait = std::min(next, Clock::now() + kStateWait) - Clock::now();
                channel_->WaitForStateChange(
                    state,
                    std::chrono::system_clock::now() +
                        std::chrono::duration_cast<std::chrono::system_clock::duration>(wait));
            }
            lock.lock();
            if (!connecting && !waiting_.empty() && ready.empty() && expired.empty())
                wake_.wait_until(lock, next);
        }
    }

    NetHost host_;
    std::string text_;
    std::shared_ptr<grpc::Channel> channel_;
    std::unique_ptr<velm::v1::Records::Stub> stub_;
    // A reply of this endpoint has said it remembers request ids.
    std::atomic<bool> remembers_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::list<std::unique_ptr<Request>> waiting_;
    std::thread waiter_;  // never joined: the transport lives as long as the process
};

Call::Call(GrpcTransport& owner, std::unique_ptr<Request> request)
    : owner_(owner), request_(std::move(request)) {}

void Call::Start() {
    ++request_->sendings;
    auto left = request_->deadline - Clock::now() - kBeforeLibraryTimer;
    context_.set_deadline(std::chrono::system_clock::now() +
                          std::chrono::duration_cast<std::chrono::system_clock::duration>(left));
    owner_.stub().async()->Call(&context_, &request_->message, &reply_, this);
    wire::HandToGrpc(this);
    wire::GrpcOwnWork unobserved;
    StartCall();
}

void Call::OnDone(const grpc::Status& status) {
    wire::TakeFromGrpc(this);
    std::unique_ptr<Call> self(this);
    owner_.Done(std::move(request_), status, reply_);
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
