#include "server/healthservice.h"

#include <optional>
#include <pthread.h>

namespace velmsrv {

using grpc::health::v1::HealthCheckRequest;
using grpc::health::v1::HealthCheckResponse;

// One Check: its arrival, then the end of its answer.
class HealthService::CheckCall final : public Call {
public:
    explicit CheckCall(HealthService& owner) : owner_(owner) {
        owner.async_.RequestCheck(&context_, &request_, &responder_, owner.cq_.get(),
                                  owner.cq_.get(), this);
    }
    void Proceed(bool ok) override {
        if (!ok || answered_) {
            delete this;  // answered, or the server shut down before a call came
            return;
        }
        answered_ = true;
        new CheckCall(owner_);
        bool ending = false;
        Status status = owner_.StatusOf(request_.service(), ending);
        if (status == HealthCheckResponse::SERVICE_UNKNOWN) {
            responder_.FinishWithError(grpc::Status(grpc::StatusCode::NOT_FOUND, "unknown service"),
                                       this);
            return;
        }
        HealthCheckResponse response;
        response.set_status(status);
        responder_.Finish(response, grpc::Status::OK, this);
    }

private:
    HealthService& owner_;
    grpc::ServerContext context_;
    HealthCheckRequest request_;
    grpc::ServerAsyncResponseWriter<HealthCheckResponse> responder_{&context_};
    bool answered_ = false;
};

// One Watch: the status now, then each change, one write at a time; at the
// service's end its last status and the end of the stream. The call ends
// with gRPC's notice that it is over (the watcher gone, or cancelled at the
// server's shutdown) once no write of it is under way.
class HealthService::WatchCall final : public Call {
public:
    explicit WatchCall(HealthService& owner) : owner_(owner), over_(*this) {
        context_.AsyncNotifyWhenDone(&over_);
        owner.async_.RequestWatch(&context_, &request_, &writer_, owner.cq_.get(), owner.cq_.get(),
                                  this);
    }
    void Proceed(bool ok) override {
        if (!arrived_) return Arrived(ok);
        sending_ = false;
        if (!ok || finishing_ || overSeen_) return EndIfOver();
        Update();
    }
    // Sends what the watcher has not heard yet, unless a write is under way
    // (its end sends the rest).
    void Update() {
        if (sending_ || finishing_ || overSeen_) return;
        bool ending = false;
        Status status = owner_.StatusOf(request_.service(), ending);
        if (!heard_ || status != *heard_) {
            heard_ = status;
            HealthCheckResponse response;
            response.set_status(status);
            sending_ = true;
            writer_.Write(response, this);
        } else if (ending) {
            sending_ = finishing_ = true;
            writer_.Finish(grpc::Status(grpc::StatusCode::UNAVAILABLE, "the server is stopping"),
                           this);
        }
    }

private:
    // gRPC's notice that the call is over.
    class Over final : public Call {
    public:
        explicit Over(WatchCall& call) : call_(call) {}
        void Proceed(bool) override {
            call_.overSeen_ = true;
            call_.owner_.watchers_.erase(&call_);
            call_.EndIfOver();
        }

    private:
        WatchCall& call_;
    };

    void Arrived(bool ok) {
        if (!ok) {
            delete this;  // the server shut down before a call came; no notice follows
            return;
        }
        arrived_ = true;
        new WatchCall(owner_);
        owner_.watchers_.insert(this);
        Update();
    }
    void EndIfOver() {
        if (overSeen_ && !sending_) delete this;
    }

    HealthService& owner_;
    grpc::ServerContext context_;
    HealthCheckRequest request_;
    grpc::ServerAsyncWriter<HealthCheckResponse> writer_{&context_};
    Over over_;
    std::optional<Status> heard_;
    bool arrived_ = false;
    bool sending_ = false;
    bool finishing_ = false;
    bool overSeen_ = false;
};

// The alarm that brings a change to the service's thread.
class HealthService::Wake final : public Call {
public:
    explicit Wake(HealthService& owner) : owner_(owner) {}
    void Proceed(bool) override { owner_.Changed(); }

private:
    HealthService& owner_;
};

void HealthService::Register(grpc::ServerBuilder& builder) {
    builder.RegisterService(&async_);
    cq_ = builder.AddCompletionQueue(false);  // not listening: it takes no connections
}

void HealthService::Start() {
    wake_ = std::make_unique<Wake>(*this);
    new CheckCall(*this);
    new WatchCall(*this);
    {
        std::lock_guard lock(mutex_);
        started_ = true;
    }
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "velmsrv-health");
        Loop();
    });
}

void HealthService::SetServing(bool serving) {
    std::lock_guard lock(mutex_);
    if (ending_) return;
    status_ = serving ? HealthCheckResponse::SERVING : HealthCheckResponse::NOT_SERVING;
    WakeLocked();
}

void HealthService::Shutdown() {
    std::lock_guard lock(mutex_);
    ending_ = true;
    status_ = HealthCheckResponse::NOT_SERVING;
    WakeLocked();
}

void HealthService::Stop() {
    {
        std::lock_guard lock(mutex_);
        if (!started_ || stopped_) return;
        stopped_ = true;
        if (alarm_) alarm_->Cancel();
    }
    cq_->Shutdown();
    thread_.join();
}

void HealthService::WakeLocked() {
    if (!started_ || stopped_ || alarm_) return;
    alarm_ = std::make_unique<grpc::Alarm>();
    alarm_->Set(cq_.get(), gpr_now(GPR_CLOCK_MONOTONIC), wake_.get());
}

void HealthService::Loop() {
    void* tag = nullptr;
    bool ok = false;
    while (cq_->Next(&tag, &ok)) static_cast<Call*>(tag)->Proceed(ok);
}

void HealthService::Changed() {
    {
        std::lock_guard lock(mutex_);
        alarm_.reset();  // fired: the next change sets a new one
    }
    for (WatchCall* watcher : watchers_) watcher->Update();
}

HealthService::Status HealthService::StatusOf(const std::string& service, bool& ending) {
    std::lock_guard lock(mutex_);
    ending = ending_;
    return service.empty() ? status_ : HealthCheckResponse::SERVICE_UNKNOWN;
}

}  // namespace velmsrv
