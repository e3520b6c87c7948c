// The standard gRPC health service (grpc.health.v1, Check and Watch) as
// velmsrv's own asynchronous service, for the server as a whole (the empty
// service name; any other name is unknown, as with libgrpc++'s built-in
// service). The built-in one is a callback service, and gRPC shares
// accepted connections out over its completion queue too: a connection
// that lands there is read by gRPC's own threads, and each of its calls
// reaches velmsrv's queues with one more hand-off. This one waits on a queue
// that takes no connections, on a thread of its own; health calls are rare.
#ifndef SERVER_HEALTHSERVICE_H
#define SERVER_HEALTHSERVICE_H

#include "wire/health.grpc.pb.h"

#include <grpcpp/alarm.h>
#include <grpcpp/grpcpp.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace velmsrv {

class HealthService {
public:
    using Status = grpc::health::v1::HealthCheckResponse::ServingStatus;

    HealthService() = default;
    ~HealthService() { Stop(); }
    HealthService(const HealthService&) = delete;
    HealthService& operator=(const HealthService&) = delete;

    // Before the server is built; Start once it has started.
    void Register(grpc::ServerBuilder& builder);
    void Start();
    // SERVING or NOT_SERVING; every watcher hears each change.
    void SetServing(bool serving);
    // NOT_SERVING for good: each watcher hears it and its stream then ends,
    // so that no watcher holds a stop's drain up.
    void Shutdown();
    // Once the server has shut down.
    void Stop();

    // Every event of the queue is the tag of one of these.
    class Call {
    public:
        virtual ~Call() = default;
        virtual void Proceed(bool ok) = 0;
    };

private:
    class CheckCall;
    class WatchCall;
    class Wake;

    void Loop();
    void Changed();  // on the service's thread: every watcher brought up to date
    void WakeLocked();
    // The status of a service name, and whether the service is ending.
    Status StatusOf(const std::string& service, bool& ending);

    grpc::health::v1::Health::AsyncService async_;
    std::unique_ptr<grpc::ServerCompletionQueue> cq_;
    std::thread thread_;
    std::unique_ptr<Call> wake_;
    std::set<WatchCall*> watchers_;  // the service's thread's alone

    std::mutex mutex_;
    Status status_ = grpc::health::v1::HealthCheckResponse::SERVING;
    bool ending_ = false;
    bool started_ = false;
    bool stopped_ = false;
    std::unique_ptr<grpc::Alarm> alarm_;  // set while a change waits for the thread
};

}  // namespace velmsrv

#endif
