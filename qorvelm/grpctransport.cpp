// libqorvelm-grpc.so: the network transport. One channel per server of an
// endpoint, made when the endpoint is first used and shared by every
// request to it; each sending of a request is one asynchronous unary call
// on the module's own completion queue. The one thread that drains that
// queue reads the reply off the connection itself and hands the result to
// the library (FinishRequest posts the notification), so a reply crosses
// one thread on its way from the network to the GUI thread's queue. gRPC's
// callback interface would read it on one of gRPC's threads and run the
// completion on another. No thread is held per request.
//
// An endpoint may list several servers on one store. Each request goes to
// the first one in the list whose connection is up and whose health service
// does not say otherwise: the same server for every request while it
// serves, so that an operator knows which server a branch uses, and the
// next one only while it does not. A thread asks each server's health twice
// a second while requests are made (the answers come back on the same
// queue); a server that stops answering it has its requests in flight
// cancelled, and they are sent to another server, as a request whose
// connection broke is.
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

#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <set>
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
// Several servers listed: each one's health is asked this often, and one
// that has not answered within kHealthWait is taken for gone. The asking
// pauses once no request has been made for kWatchIdle.
constexpr auto kHealthEvery = std::chrono::milliseconds(500);
constexpr auto kHealthWait = std::chrono::milliseconds(1500);
constexpr auto kWatchIdle = std::chrono::seconds(60);

const char kMayHaveBeenApplied[] = "; the change may have been applied; read the record again";
const char kWhereRequestsGo[] = "; requests go to the first server listed that serves";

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
class Call;

// What a server's health service last said; Unknown until it has answered
// (and with one server, which is never asked: it takes every request).
enum class Health { Unknown, Serving, NotServing, Gone };

// One server of the endpoint, with its channel and the calls in flight on it.
struct Server {
    std::string text;
    std::shared_ptr<grpc::Channel> channel;
    std::unique_ptr<velm::v1::Records::Stub> stub;
    std::unique_ptr<grpc::GenericStub> healthStub;
    std::atomic<Health> health{Health::Unknown};
    std::atomic<bool> asking{false};  // a health check is in flight
    std::mutex callsMutex;
    std::set<Call*> calls;
};

// What the completion queue gives back: its tag is the object itself.
class Completion {
public:
    virtual ~Completion() = default;
    // The queue has given back the operation's end.
    virtual void OnDone() = 0;
};

// One sending of one request, to one server.
class Call final : public Completion {
public:
    Call(GrpcTransport& owner, Server& server, std::unique_ptr<Request> request);
    void Start();
    void OnDone() override;
    void Cancel() { context_.TryCancel(); }
    // The call lives until its end has been handled and every holder is
    // done with it: one that cancels it may still hold it after that.
    void Hold() { ++refs_; }
    void Release() {
        if (--refs_ == 0) delete this;
    }

private:
    std::atomic<int> refs_{1};
    GrpcTransport& owner_;
    Server& server_;
    std::unique_ptr<Request> request_;
    grpc::ClientContext context_;
    std::unique_ptr<grpc::ClientAsyncResponseReader<velm::v1::CallReply>> reader_;
    velm::v1::CallReply reply_;
    grpc::Status status_;
};

// The module's completion queue and its thread, started with the first
// transport and never stopped: transports live as long as the process.
// Every tag on it is a Completion.
class Completions {
public:
    static Completions& Get() {
        static Completions* completions = new Completions;
        return *completions;
    }
    grpc::CompletionQueue& queue() { return queue_; }

private:
    Completions() {
        std::thread([this] { Drain(); }).detach();
    }
    void Drain() {
        void* tag = nullptr;
        bool ok = false;
        // ok is always true for a finished unary call: its status says how.
        while (Next(tag, ok)) {
            // The completion was handed over before its call started; its
            // virtual call reads it, so it is taken back first.
            wire::TakeFromGrpc(tag);
            static_cast<Completion*>(tag)->OnDone();
        }
    }
    // gRPC writes the reply into the completion's message on this thread
    // before it gives the tag back, all under its own locks: its own work.
    bool Next(void*& tag, bool& ok) {
        wire::GrpcOwnWork unobserved;
        return queue_.Next(&tag, &ok);
    }
    grpc::CompletionQueue queue_;
};

// One question to a server's standard health service, for the whole
// server (an empty request). The messages are read and written here, not
// by generated code: a process that has the health service's generated
// code of its own (velmsrv's tests, a program that embeds a server) would
// otherwise have it registered twice once it loads this module, which
// protobuf refuses by ending the process.
class HealthCheck final : public Completion {
public:
    HealthCheck(GrpcTransport& owner, Server& server) : owner_(owner), server_(server) {}
    void Start();
    void OnDone() override;

private:
    GrpcTransport& owner_;
    Server& server_;
    grpc::ClientContext context_;
    std::unique_ptr<grpc::ClientAsyncResponseReader<grpc::ByteBuffer>> reader_;
    grpc::ByteBuffer response_;
    grpc::Status status_;
};

// Whether a health reply says SERVING: field 1, a varint, is 1.
bool SaysServing(const grpc::ByteBuffer& response) {
    grpc::Slice slice;
    if (!response.DumpToSingleSlice(&slice).ok()) return false;
    const uint8_t* p = slice.begin();
    const uint8_t* end = slice.end();
    bool serving = false;
    while (p < end) {
        uint8_t tag = *p++;
        if (tag != 0x08) return false;  // nothing else is in this message
        uint64_t value = 0;
        int shift = 0;
        while (p < end && (*p & 0x80) && shift < 63)
            value |= uint64_t(*p++ & 0x7f) << shift, shift += 7;
        if (p == end) return false;
        value |= uint64_t(*p++) << shift;
        serving = value == 1;
    }
    return serving;
}

class GrpcTransport final : public Transport {
public:
    GrpcTransport(const NetHost& host, const NetEndpoint& endpoint)
        : host_(host), text_(endpoint.text) {
        for (const NetServer& listed : endpoint.servers) {
            auto server = std::make_unique<Server>();
            server->text = listed.text;
            server->channel = MakeChannel(endpoint, listed);
            server->stub = velm::v1::Records::NewStub(server->channel);
            server->healthStub = std::make_unique<grpc::GenericStub>(server->channel);
            servers_.push_back(std::move(server));
        }
    }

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
        if (Several()) WatchHealth();
        Send(std::move(request));
        return true;
    }

    // Sends the request at once on a connection that is up; otherwise it
    // waits for one (and for its pause) on the waiting thread.
    void Send(std::unique_ptr<Request> request) {
        int pick = Clock::now() >= request->notBefore ? Pick() : -1;
        if (pick >= 0) return (new Call(*this, *servers_[pick], std::move(request)))->Start();
        {
            std::lock_guard lock(mutex_);
            waiting_.push_back(std::move(request));
            if (!waiter_.joinable()) waiter_ = std::thread([this] { WaitLoop(); });
        }
        wake_.notify_one();
    }

    // What became of one sending: the request is finished, or sent again.
    void Done(std::unique_ptr<Request> request, Server& server, const grpc::Status& status,
              const velm::v1::CallReply& reply) {
        if (status.ok() && reply.settled()) remembers_ = true;
        Outcome outcome;
        if (Settled(*request, status, reply, outcome)) return Finish(*request, outcome, &reply);
        request->sent = true;
        request->lastFailure =
            (Several() ? server.text + ": " : std::string()) +
            (status.ok() ? "a reply that was not the request's outcome" : status.error_message());
        if (!status.ok() && Several()) Gone(server, status.error_message());
        if (!MaySendAgain(*request)) return Finish(*request, Unknown(*request, false), nullptr);
        if (!request->change) request->connectBy = Clock::now() + kConnectWait;
        // Another server takes it at once; the same one after a pause.
        if (Pick(&server) < 0) {
            auto pause = std::min<Clock::duration>(
                kFirstPause * (1 << std::min(request->sendings, 8)), kLastPause);
            request->notBefore = Clock::now() + pause;
        }
        grpc::experimental::ChannelResetConnectionBackoff(server.channel.get());
        Send(std::move(request));
    }

    // A call is in flight on its server from before it starts until its
    // completion has begun: while it is, a server taken for gone can
    // cancel it.
    static void Enter(Call* call, Server& server) {
        std::lock_guard lock(server.callsMutex);
        server.calls.insert(call);
    }
    static void Leave(Call* call, Server& server) {
        std::lock_guard lock(server.callsMutex);
        server.calls.erase(call);
    }

private:
    bool Several() const { return servers_.size() > 1; }

    static std::shared_ptr<grpc::Channel> MakeChannel(const NetEndpoint& endpoint,
                                                      const NetServer& server) {
        grpc::ChannelArguments args;
        args.SetInt(GRPC_ARG_MAX_RECONNECT_BACKOFF_MS, kMaxReconnectBackoffMs);
        args.SetInt(GRPC_ARG_INITIAL_RECONNECT_BACKOFF_MS, kInitialReconnectBackoffMs);
        std::shared_ptr<grpc::ChannelCredentials> creds = grpc::InsecureChannelCredentials();
        if (endpoint.tls) {
            grpc::SslCredentialsOptions ssl;
            ssl.pem_root_certs = endpoint.caPem;
            creds = grpc::SslCredentials(ssl);
        }
        return grpc::CreateCustomChannel(server.target, creds, args);
    }

    // The server a request is sent to now: the first one in the list whose
    // connection is up and that serves (or has not said yet); failing that
    // the first up one that said it does not serve (its refusal is an
    // answer), then the first up one taken for gone. -1: none is up.
    // Skipping is the server a request has just failed on.
    int Pick(const Server* skipping = nullptr) const {
        int best = -1;
        int bestRank = 3;
        for (size_t i = 0; i < servers_.size(); ++i) {
            const Server& server = *servers_[i];
            if (&server == skipping || server.channel->GetState(false) != GRPC_CHANNEL_READY)
                continue;
            int rank = 0;
            switch (server.health.load()) {
            case Health::Unknown:
            case Health::Serving: return static_cast<int>(i);
            case Health::NotServing: rank = 1; break;
            case Health::Gone: rank = 2; break;
            }
            if (rank < bestRank) best = static_cast<int>(i), bestRank = rank;
        }
        return best;
    }

    // Starts the health watch, or wakes it from its pause.
    void WatchHealth() {
        lastUse_ = Clock::now().time_since_epoch().count();
        if (!watchIdle_) return;
        std::lock_guard lock(watchMutex_);
        if (!watcher_.joinable()) watcher_ = std::thread([this] { WatchLoop(); });
        watchWake_.notify_one();
    }

    bool Idle() const {
        return Clock::now().time_since_epoch().count() - lastUse_ >
               std::chrono::duration_cast<Clock::duration>(kWatchIdle).count();
    }

    void WatchLoop() {
        std::unique_lock lock(watchMutex_);
        for (;;) {
            if (Idle()) {
                watchIdle_ = true;
                watchWake_.wait(lock, [this] { return !Idle(); });
                // What the servers said before the pause is no longer known.
                for (auto& server : servers_) server->health = Health::Unknown;
            }
            watchIdle_ = false;
            lock.unlock();
            for (auto& server : servers_) Ask(*server);
            lock.lock();
            watchWake_.wait_for(lock, kHealthEvery);
        }
    }

    // One health check of server, unless one is in flight; asking also
    // makes its channel connect.
    void Ask(Server& server) {
        if (server.asking.exchange(true)) return;
        // A server that is back is found at this check, not after the
        // channel's own pause between attempts.
        if (server.channel->GetState(false) == GRPC_CHANNEL_TRANSIENT_FAILURE)
            grpc::experimental::ChannelResetConnectionBackoff(server.channel.get());
        (new HealthCheck(*this, server))->Start();
    }

public:
    // What a health check of server came back with.
    void Checked(Server& server, const grpc::Status& status, const grpc::ByteBuffer& response) {
        if (!status.ok())
            Gone(server, "its health service did not answer: " + status.error_message());
        else if (SaysServing(response))
            Said(server, Health::Serving, "serving");
        else
            Said(server, Health::NotServing, "not serving");
        server.asking = false;
    }

private:
    void Said(Server& server, Health health, const char* what) {
        Health before = server.health.exchange(health);
        if (before != health && before != Health::Unknown)
            host_.log(server.text + " is " + what + kWhereRequestsGo);
    }

    // The server is taken for gone: requests in flight on it are
    // cancelled, to be sent again to another (a change only where its
    // store remembers request ids, as after any broken connection).
    void Gone(Server& server, const std::string& why) {
        if (server.health.exchange(Health::Gone) != Health::Gone)
            host_.log(server.text + " is taken for gone (" + why + ")" + kWhereRequestsGo);
        // Each call is held, not locked, while it is cancelled: the queue's
        // thread may handle its end meanwhile, and it outlives that.
        std::vector<Call*> calls;
        {
            std::lock_guard lock(server.callsMutex);
            for (Call* call : server.calls) call->Hold(), calls.push_back(call);
        }
        for (Call* call : calls) {
            call->Cancel();
            call->Release();
        }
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
    // channels to connect and watches their state.
    void WaitLoop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return !waiting_.empty(); });
            Clock::time_point now = Clock::now();
            grpc_connectivity_state watchedState = GRPC_CHANNEL_IDLE;
            Server* watched = Connect(watchedState);
            int pick = Pick();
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
                } else if (pick >= 0) {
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
            for (auto& r : ready) (new Call(*this, *servers_[pick], std::move(r)))->Start();
            for (auto& r : expired) {
                if (r->lastFailure.empty()) r->lastFailure = "no connection could be made";
                Finish(*r, Unknown(*r, Clock::now() >= r->connectBy), nullptr);
            }
            if (connecting) {
                auto wait = std::min(next, Clock::now() + kStateWait) - Clock::now();
                watched->channel->WaitForStateChange(
                    watchedState,
                    std::chrono::system_clock::now() +
                        std::chrono::duration_cast<std::chrono::system_clock::duration>(wait));
            }
            lock.lock();
            if (!connecting && !waiting_.empty() && ready.empty() && expired.empty())
                wake_.wait_until(lock, next);
        }
    }

    // Asks every channel that is not up to connect; the one whose change
    // of state to wait for: the first one connecting, else the first one.
    Server* Connect(grpc_connectivity_state& watchedState) {
        Server* watched = nullptr;
        for (auto& server : servers_) {
            grpc_connectivity_state state = server->channel->GetState(true);
            bool trying = state == GRPC_CHANNEL_IDLE || state == GRPC_CHANNEL_CONNECTING;
            if (!watched || (trying && watchedState != GRPC_CHANNEL_IDLE &&
                             watchedState != GRPC_CHANNEL_CONNECTING)) {
                watched = server.get();
                watchedState = state;
            }
        }
        return watched;
    }

    NetHost host_;
    std::string text_;
    std::vector<std::unique_ptr<Server>> servers_;
    // A reply of this endpoint has said it remembers request ids.
    std::atomic<bool> remembers_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::list<std::unique_ptr<Request>> waiting_;
    std::thread waiter_;  // never joined: the transport lives as long as the process
    // The health watch (several servers): when a request was last made, in
    // Clock's ticks, and whether the watch is paused for want of requests.
    std::atomic<Clock::rep> lastUse_{0};
    std::atomic<bool> watchIdle_{true};
    std::mutex watchMutex_;
    std::condition_variable watchWake_;
    std::thread watcher_;  // never joined, as waiter_
};

Call::Call(GrpcTransport& owner, Server& server, std::unique_ptr<Request> request)
    : owner_(owner), server_(server), request_(std::move(request)) {}

void Call::Start() {
    ++request_->sendings;
    auto left = request_->deadline - Clock::now() - kBeforeLibraryTimer;
    context_.set_deadline(std::chrono::system_clock::now() +
                          std::chrono::duration_cast<std::chrono::system_clock::duration>(left));
    reader_ =
        server_.stub->PrepareAsyncCall(&context_, request_->message, &Completions::Get().queue());
    GrpcTransport::Enter(this, server_);
    wire::HandToGrpc(this);
    wire::GrpcOwnWork unobserved;
    reader_->StartCall();
    // From here the queue's thread may end the call and free it.
    reader_->Finish(&reply_, &status_, this);
}

void Call::OnDone() {
    GrpcTransport::Leave(this, server_);
    owner_.Done(std::move(request_), server_, status_, reply_);
    Release();
}

void HealthCheck::Start() {
    context_.set_deadline(
        std::chrono::system_clock::now() +
        std::chrono::duration_cast<std::chrono::system_clock::duration>(kHealthWait));
    grpc::Slice empty;
    reader_ = server_.healthStub->PrepareUnaryCall(&context_, "/grpc.health.v1.Health/Check",
                                                   grpc::ByteBuffer(&empty, 1),
                                                   &Completions::Get().queue());
    wire::HandToGrpc(this);
    wire::GrpcOwnWork unobserved;
    reader_->StartCall();
    reader_->Finish(&response_, &status_, this);
}

void HealthCheck::OnDone() {
    std::unique_ptr<HealthCheck> self(this);
    owner_.Checked(server_, status_, response_);
}

}  // namespace
}  // namespace qorvelm

extern "C" __attribute__((visibility("default"))) qorvelm::Transport*
QorvelmNetTransport(const qorvelm::NetHost& host, const qorvelm::NetEndpoint& endpoint,
                    std::string& error) {
    try {
        wire::PrepareGrpcProcess();   // before the first channel starts gRPC
        qorvelm::Completions::Get();  // its thread waits for the first reply already
        return new qorvelm::GrpcTransport(host, endpoint);
    } catch (const std::exception& e) {
        error = std::string("the network transport could not start: ") + e.what();
        return nullptr;
    }
}
