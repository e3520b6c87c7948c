#include "server/service.h"

#include "programs/names.h"
#include "programs/serve.h"
#include "server/auditprint.h"
#include "server/decode.h"
#include "server/log.h"
#include "server/password.h"

#include <grpcpp/grpcpp.h>

#include <algorithm>
#include <atomic>
#include <pthread.h>

namespace velmsrv {

// Calls each queue keeps asked for, so that a burst of arrivals finds them
// ready rather than waiting for a thread to ask again.
constexpr int kWaitingCalls = 32;

// One call from its arrival to its reply. It arrives, its request is read,
// and then its parts end: the reply sent, the running thread's part, and
// for a change the initial metadata sent ahead; the state goes with
// whichever ends last. The running thread counting itself in also orders
// its writes to the state before its deletion, which gRPC's queue does too,
// unseen by the thread sanitizer.
struct RecordsService::CallState {
    // What the call's next event on its queue is.
    enum class Stage { Arrival, Read, End };

    grpc::ServerContext context;
    velm::v1::CallRequest request;
    velm::v1::CallReply reply;
    CallStream stream{&context};
    std::atomic<Stage> stage{Stage::Arrival};
    std::atomic<int> outstanding{2};
    std::chrono::steady_clock::time_point start;

    // A call has one event at a time until its request is read, and only
    // ends after that, so the state itself is the tag of each: its stage
    // says which it is.
    void* Tag() { return this; }
    static CallState* Of(void* tag) { return static_cast<CallState*>(tag); }
    void Ended() {
        if (--outstanding == 0) delete this;
    }
};

RecordsService::RecordsService(programs::Store& store, Authenticator& auth, Metrics& metrics,
                               int threads)
    : store_(store), auth_(auth), metrics_(metrics), threads_(std::max(1, threads)),
      pruner_(store) {}

RecordsService::~RecordsService() { Stop(); }

void RecordsService::Register(grpc::ServerBuilder& builder, int queues) {
    builder.RegisterService(&method_);
    for (int i = 0; i < std::clamp(queues, 1, threads_); ++i) {
        queues_.push_back(std::make_unique<Queue>(watch_));
        queues_.back()->cq = builder.AddCompletionQueue();
    }
}

// The threads are shared out over the queues, the first ones taking one
// more when they do not divide evenly.
void RecordsService::Start() {
    std::vector<PollTurn*> turns;
    for (auto& queue : queues_) turns.push_back(&queue->turn);
    watch_.Start(turns);
    pruner_.Start();
    int count = static_cast<int>(queues_.size());
    for (int q = 0; q < count; ++q) {
        Queue& queue = *queues_[q];
        for (int i = 0; i < kWaitingCalls; ++i) Await(queue);
        int share = threads_ / count + (q < threads_ % count ? 1 : 0);
        for (int i = 0; i < share; ++i)
            callThreads_.emplace_back([this, &queue] {
                pthread_setname_np(pthread_self(), "velmsrv-call");  // as top -H shows it
                Drain(queue);
            });
    }
}

// After the server's shutdown every call has been answered (or cancelled)
// and every waiting call has come back refused, so what is left on the
// queues is only their end, which the call threads take before they end.
void RecordsService::Stop() {
    if (stopped_) return;
    stopped_ = true;
    for (auto& queue : queues_) queue->cq->Shutdown();
    for (std::thread& t : callThreads_) t.join();
    watch_.Stop();
    pruner_.Stop();
    // Queues of a server that never started are drained here: a queue is
    // destroyed only empty.
    if (callThreads_.empty())
        for (auto& queue : queues_) {
            void* tag = nullptr;
            bool ok = false;
            while (queue->cq->Next(&tag, &ok)) delete CallState::Of(tag);
        }
    callThreads_.clear();
}

void RecordsService::Await(Queue& queue) {
    auto* call = new CallState;
    method_.Request(&call->context, &call->stream, queue.cq.get(), queue.cq.get(), call->Tag());
}

void RecordsService::Drain(Queue& queue) {
    const int self = 0;  // this thread, as the turn knows it
    PollTurn::Clock::duration took{};
    for (bool returning = false; queue.turn.Take(&self, returning, took); returning = true) {
        CallState* call = NextArrival(queue);
        if (!call) return queue.turn.End();
        queue.turn.Leave(&self);
        auto began = PollTurn::Clock::now();
        Run(call);
        took = PollTurn::Clock::now() - began;
    }
}

// The next call whose request has been read, with a new waiting one in the
// place of each that arrived; null once the queue has been shut down and
// drained. The ends of what calls sent are taken on the way.
RecordsService::CallState* RecordsService::NextArrival(Queue& queue) {
    using Stage = CallState::Stage;
    void* tag = nullptr;
    bool ok = false;
    while (queue.cq->Next(&tag, &ok)) {
        CallState* call = CallState::Of(tag);
        switch (call->stage.load()) {
        case Stage::Arrival:
            if (!ok) {
                delete call;  // the server is shutting down: no call came
                break;
            }
            Await(queue);
            call->start = std::chrono::steady_clock::now();
            call->stage = Stage::Read;
            call->stream.Read(&call->request, call->Tag());
            break;
        case Stage::Read:
            call->stage = Stage::End;
            if (ok) return call;
            Unread(call);
            break;
        case Stage::End: call->Ended(); break;
        }
    }
    return nullptr;
}

// A call whose request could not be read: its client gave up on it first.
// The library gives up on a call only when its deadline passes, so the
// call is counted as one not started for its deadline, though neither its
// program nor its request is known. Such calls are the ones that arrive
// late, with their client's cancellation right behind them: their
// deadlines passed while the server could not read (stopped, or starved of
// the processor). A client whose connection went before its request came,
// one that sent none, and a request too large for gRPC to read (beyond
// kMaxMessageBytes, never one of the library's) end here too and are
// counted the same way: gRPC says only that the read failed.
void RecordsService::Unread(CallState* call) {
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - call->start;
    metrics_.Call("unknown", "unknown", Outcome::Deadline, took.count());
    call->stream.Finish(grpc::Status(grpc::StatusCode::CANCELLED, "the client gave up first"),
                        call->Tag());
    call->Ended();
}

void RecordsService::Run(CallState* call) {
    metrics_.InFlight().Increment();
    Facts facts;
    // Before a change runs the client learns that its request has arrived:
    // a failure after this may have been applied, one before it was not. A
    // read applies nothing, and a client that knows already says so, so
    // both are spared the extra frame and their reply goes out in one write.
    auto beforeChange = [call] {
        if (call->request.arrival_known()) return;
        ++call->outstanding;
        call->stream.SendInitialMetadata(call->Tag());
    };
    grpc::Status status = Handle(&call->context, call->request, call->reply, beforeChange, facts);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - call->start;
    metrics_.Call(facts.program, facts.request, facts.outcome, took.count());
    metrics_.InFlight().Decrement();
    if (status.ok())
        call->stream.WriteAndFinish(call->reply, grpc::WriteOptions(), status, call->Tag());
    else
        call->stream.Finish(status, call->Tag());
    call->Ended();
}

grpc::Status RecordsService::Handle(grpc::ServerContext* context, velm::v1::CallRequest& request,
                                    velm::v1::CallReply& reply,
                                    const std::function<void()>& beforeChange, Facts& facts) {
    facts.outcome = Outcome::Failed;
    if (request.ByteSizeLong() > static_cast<size_t>(kMaxRequestBytes)) {
        Wipe(*request.mutable_password());
        return grpc::Status(grpc::StatusCode::RESOURCE_EXHAUSTED,
                            "the request is larger than " + std::to_string(kMaxRequestBytes) +
                                " bytes");
    }
    DecodedCall call;
    std::string reason;
    std::string peer = PeerHost(context->peer());
    DecodeResult decoded = DecodeCall(request, call, reason);
    Wipe(*request.mutable_password());  // the decoded copy is the only one left, and wiped too
    struct WipeOnReturn {
        std::string& secret;
        ~WipeOnReturn() { Wipe(secret); }
    } wipe{call.password};
    if (decoded == DecodeResult::Malformed)
        return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, reason);
    if (const char* name = programs::ProgramName(call.programIndex)) facts.program = name;
    facts.request = RequestName(call.area.chServerState);
    if (context->deadline() - std::chrono::system_clock::now() < kDeadlineMargin) {
        facts.outcome = Outcome::Deadline;
        return grpc::Status(grpc::StatusCode::ABORTED,
                            "not started: too little time left before the call's deadline");
    }
    if (decoded == DecodeResult::Credentials)
        return Refused(request.userid(), peer, reason, "too_long", facts);
    if (decoded == DecodeResult::Unprintable)
        return Refused(request.userid(), peer, reason, "unprintable", facts);
    // A change tells the client of its arrival once, however often it runs.
    bool told = false;
    auto tell = [&] {
        if (!told) beforeChange();
        told = true;
    };
    Request r{context, call, peer, reply, tell, facts};
    if (store_.AdmitsWithin()) return CheckedWithin(r);
    AuthResult verdict = auth_.Check(call.userid, call.password, peer, reason);
    if (verdict != AuthResult::Ok) return NotChecked(r, verdict, reason);
    return Perform(r, nullptr);
}

// The credentials checked inside the request's own transaction, from a
// remembered check. Without one (or without the user) the store rolls back,
// the full check runs on its own, and the request runs again as it came.
grpc::Status RecordsService::CheckedWithin(Request& r) {
    std::string reason;
    if (auth_.Paused(r.call.userid, r.peer, reason)) return Refused(r, AuthResult::Paused, reason);
    Authenticator::Digest digest = auth_.DigestOf(r.call.password);
    AuthResult verdict = AuthResult::Failed;
    bool asked = false;
    programs::Admission admission{r.call.userid, [&](const std::string* hash) {
                                      asked = true;
                                      verdict = auth_.Admit(r.call.userid, digest, r.peer, hash);
                                      return verdict == AuthResult::Ok;
                                  }};
    _COMMAREA asked_for = r.call.area;
    grpc::Status status = Perform(r, &admission);
    if (!asked) {
        // A store that answers without looking must not be believed.
        if (status.ok() && r.call.area.chReturnValue == COMM_VERDICT_DONE) {
            LogRepeating("the store answered a call without checking its credentials");
            return grpc::Status(grpc::StatusCode::INTERNAL, "the record server failed");
        }
        // Refused before the store looked (a malformed request, a store out
        // of reach): the caller learns even that only with good credentials.
        verdict = auth_.Check(r.call.userid, r.call.password, r.peer, reason);
        return verdict == AuthResult::Ok ? status : NotChecked(r, verdict, reason);
    }
    if (verdict == AuthResult::Ok) return status;
    verdict = auth_.Check(r.call.userid, r.call.password, r.peer, reason);
    if (verdict != AuthResult::Ok) return NotChecked(r, verdict, reason);
    r.call.area = asked_for;
    return Perform(r, nullptr);
}

grpc::Status RecordsService::NotChecked(Request& r, AuthResult verdict, const std::string& reason) {
    if (verdict == AuthResult::Failed) {
        // The users live in the record database: while it cannot be read
        // (a database server restarting, say) the request gets the store's
        // own refusal, not applied, as any request of that moment does.
        LogRepeating(reason);
        programs::Refuse(r.call.area, "The record database is not available");
        r.reply.set_commarea(reinterpret_cast<const char*>(&r.call.area), COMMAREA_LENGTH);
        return grpc::Status::OK;
    }
    return Refused(r, verdict, reason);
}

// Runs the request on the store before the call's deadline, the store
// checking admission on the way when it is given.
grpc::Status RecordsService::Perform(Request& r, const programs::Admission* admission) {
    // The latest moment a change may commit, and a lock be waited for.
    auto left = r.context->deadline() - std::chrono::system_clock::now();
    auto latest = std::chrono::steady_clock::now() +
                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(left) -
                  kDeadlineMargin;
    bool late = false;
    programs::Bounds bounds;
    bounds.lockUntil = latest;
    bounds.mayCommit = [&late, latest] {
        late = std::chrono::steady_clock::now() >= latest;
        return !late;
    };
    bounds.admission = admission;
    bounds.expectedBalance = r.call.expectedBalance;
    _COMMAREA& area = r.call.area;
    if (area.chServerState != COMM_REQ_READ) r.tell();
    programs::Sending sending{r.call.requestId};
    bool answered = programs::Serve(store_, r.call.programIndex, area, {r.call.userid, r.peer},
                                    bounds, &sending);
    if (!answered) {
        // Not a refusal: the change may have been applied. The client has
        // been told of the call's arrival, so it reports the outcome unknown.
        r.facts.outcome = Outcome::Unknown;
        return grpc::Status(grpc::StatusCode::UNKNOWN,
                            "the record database did not answer the change's COMMIT and could not "
                            "be asked before the call's deadline");
    }
    if (late) {
        r.facts.outcome = Outcome::Deadline;
        return grpc::Status(grpc::StatusCode::ABORTED,
                            "rolled back: it could not commit in time before the call's deadline");
    }
    r.facts.outcome = area.chReturnValue == COMM_VERDICT_REFUSED ? Outcome::Refused : Outcome::Done;
    r.reply.set_commarea(reinterpret_cast<const char*>(&area), COMMAREA_LENGTH);
    r.reply.set_settled(sending.settled);
    return grpc::Status::OK;
}

// A pause and a busy peer are answered as such, with their reason, which
// tells nothing of the user; every other refusal of the credentials carries
// one text, so that the caller cannot tell an unknown user ID from a wrong
// password. The log says which it was.
grpc::Status RecordsService::Refused(const std::string& userid, const std::string& peer,
                                     const std::string& reason, const char* metric, Facts& facts,
                                     bool held) {
    LogRepeating("refused credentials of user '" + Printable(userid) + "' from " + peer + ": " +
                 reason);
    metrics_.CredentialRefusal(metric);
    facts.outcome = Outcome::Credentials;
    if (held) return grpc::Status(grpc::StatusCode::RESOURCE_EXHAUSTED, reason);
    return grpc::Status(grpc::StatusCode::UNAUTHENTICATED, kCredentialsRefused);
}

grpc::Status RecordsService::Refused(Request& r, AuthResult verdict, const std::string& reason) {
    switch (verdict) {
    case AuthResult::Paused: return Refused(r.call.userid, r.peer, reason, "paused", r.facts, true);
    case AuthResult::Busy: return Refused(r.call.userid, r.peer, reason, "busy", r.facts, true);
    case AuthResult::UnknownUser:
        return Refused(r.call.userid, r.peer, reason, "unknown_user", r.facts);
    default: return Refused(r.call.userid, r.peer, reason, "wrong_password", r.facts);
    }
}

std::string PeerHost(const std::string& peer) {
    size_t colon = peer.find(':');
    size_t last = peer.rfind(':');
    if (colon == std::string::npos || last == colon) return peer;
    std::string host = peer.substr(colon + 1, last - colon - 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    return host;
}

}  // namespace velmsrv
