// velmsrv's metrics, served on /metrics in the Prometheus text format when
// --metrics is given; kept (and cheap) either way, so the code that counts
// needs no question whether anyone looks. Labels come from fixed sets
// (program names, request names, outcomes, reasons), never from what a peer
// sent, so that no caller can make the series grow without end.
#ifndef SERVER_METRICS_H
#define SERVER_METRICS_H

#include "programs/store.h"
#include "server/httpserver.h"

#include <prometheus/counter.h>
#include <prometheus/family.h>
#include <prometheus/gauge.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>

#include <memory>
#include <string>

namespace velmsrv {

// How a call ended.
enum class Outcome {
    Done,         // the program did the request
    Refused,      // the program refused it (no such record, a malformed area, ...)
    Credentials,  // its user ID or password was refused
    Deadline,     // too little time was left: not started, or rolled back
    Unknown,      // the store could not learn whether the change was applied
    Failed,       // not a request, or the server could not check it
};

class Metrics {
public:
    Metrics();
    ~Metrics();

    // Serves /metrics on hostPort (an IPv6 address in brackets); where says
    // the address and port it listens on. False, with the reason in error,
    // when it cannot.
    bool Expose(const std::string& hostPort, std::string& where, std::string& error);

    // program: a program name or "unknown"; request: "create" ... or "unknown".
    void Call(const std::string& program, const std::string& request, Outcome outcome,
              double seconds);
    // reason: unknown_user, wrong_password, paused, busy, too_long or unprintable.
    void CredentialRefusal(const std::string& reason);
    prometheus::Gauge& InFlight() { return *inFlight_; }

    // One store operation ("create", "read", ...) that took seconds and
    // gave result.
    void StoreOperation(const std::string& operation, programs::StoreResult result, double seconds);
    prometheus::Gauge& ConnectionsInUse() { return *connectionsInUse_; }

private:
    std::shared_ptr<prometheus::Registry> registry_;
    std::unique_ptr<HttpServer> http_;  // stopped before the registry goes
    prometheus::Family<prometheus::Counter>* requests_;
    prometheus::Family<prometheus::Histogram>* latency_;
    prometheus::Family<prometheus::Counter>* refusals_;
    prometheus::Family<prometheus::Histogram>* storeTime_;
    prometheus::Family<prometheus::Counter>* storeResults_;
    prometheus::Gauge* inFlight_;
    prometheus::Gauge* connectionsInUse_;
};

// The store operations of a server, timed and counted: each operation holds
// one of the store's connections while it runs, so the operations running
// are the connections in use.
class MeteredStore final : public programs::Store {
public:
    MeteredStore(programs::Store& store, Metrics& metrics) : store_(store), metrics_(metrics) {}

    programs::StoreResult Create(const std::string& store, programs::Customer& c,
                                 const programs::Caller& caller,
                                 const programs::Bounds& bounds) override;
    programs::StoreResult Read(const std::string& store, const std::string& surname,
                               programs::Customer& out, const programs::Bounds& bounds) override;
    programs::StoreResult Update(const std::string& store, const programs::Customer& c,
                                 const programs::Caller& caller,
                                 const programs::Bounds& bounds) override;
    programs::StoreResult Delete(const std::string& store, const std::string& accountNo,
                                 const std::string& surname, const programs::Caller& caller,
                                 const programs::Bounds& bounds) override;
    programs::StoreResult Check() override { return store_.Check(); }
    bool AdmitsWithin() const override { return store_.AdmitsWithin(); }
    int ForgetRequests(std::chrono::system_clock::time_point before, int batch) override {
        return store_.ForgetRequests(before, batch);
    }

private:
    template <class Operation> programs::StoreResult Timed(const char* name, Operation operation);

    programs::Store& store_;
    Metrics& metrics_;
};

}  // namespace velmsrv

#endif
