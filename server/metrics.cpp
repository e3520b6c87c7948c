/*
 * Keeps the server's counters, gauges and histograms in one registry and serves them as text over
 * HTTP. The families are registered once, at construction; the recording methods then pick a
 * series by its labels and update it, while the HTTP server's thread collects the registry for
 * each successful GET or HEAD. The metered store stands in front of another store, passes each
 * operation on and records its time and result here.
 */
#include "server/metrics.h"

#include <grpcpp/grpcpp.h>
#include <prometheus/text_serializer.h>

#include <chrono>

namespace velmsrv {
namespace {

// From a cached read (well under a millisecond) to a call that used up a
// long deadline.
const prometheus::Histogram::BucketBoundaries kCallBuckets{
    0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30};
// Bounds are upper limits in seconds, starting lower than those for calls because a transaction is
// only part of a call. One of 3 ms falls under 0.005; one of 3 s falls under 5, the next bound
// after 1; anything longer than 5 s counts only in the implicit +Inf bucket.
const prometheus::Histogram::BucketBoundaries kStoreBuckets{
    0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 5};

const char* OutcomeName(Outcome outcome) {
    switch (outcome) {
    case Outcome::Done: return "done";
    case Outcome::Refused: return "refused";
    case Outcome::Credentials: return "credentials";
    case Outcome::Deadline: return "deadline";
    case Outcome::Unknown: return "unknown";
    case Outcome::Failed: return "failed";
    }
    // Reached only by a value outside the enumeration. With no default above, the compiler can
    // warn when a new outcome has no name yet.
    return "failed";
}

const char* ResultName(programs::StoreResult result) {
    switch (result) {
    case programs::StoreResult::Ok: return "ok";
    case programs::StoreResult::NotFound: return "not_found";
    case programs::StoreResult::Duplicate: return "duplicate";
    case programs::StoreResult::Full: return "full";
    case programs::StoreResult::Busy: return "busy";
    case programs::StoreResult::Late: return "late";
    case programs::StoreResult::DiskFull: return "disk_full";
    case programs::StoreResult::Unavailable: return "unavailable";
    case programs::StoreResult::NotAdmitted: return "not_admitted";
    case programs::StoreResult::Unknown: return "unknown";
    case programs::StoreResult::Repeated: return "repeated";
    case programs::StoreResult::Failed: return "failed";
    case programs::StoreResult::Conflict: return "conflict";
    }
    return "failed";
}

}  // namespace

Metrics::Metrics() : registry_(std::make_shared<prometheus::Registry>()) {
    using namespace prometheus;
    // The registry owns the families, so the pointers kept here stay valid as long as it lives.
    requests_ = &BuildCounter()
                     .Name("velmsrv_requests_total")
                     .Help("Calls by server program, request and outcome")
                     .Register(*registry_);
    latency_ = &BuildHistogram()
                    .Name("velmsrv_request_duration_seconds")
                    .Help("Time from a call's arrival to its reply, by server program and request")
                    .Register(*registry_);
    refusals_ = &BuildCounter()
                     .Name("velmsrv_credential_refusals_total")
                     .Help("Calls whose credentials were refused, by reason")
                     .Register(*registry_);
    storeTime_ = &BuildHistogram()
                      .Name("velmsrv_store_transaction_seconds")
                      .Help("Time of one store transaction, by operation")
                      .Register(*registry_);
    storeResults_ = &BuildCounter()
                         .Name("velmsrv_store_operations_total")
                         .Help("Store operations by operation and result")
                         .Register(*registry_);
    // Adding the empty label set at once creates the single series of this gauge, so it is
    // exported as 0 before the first call arrives.
    inFlight_ = &BuildGauge()
                     .Name("velmsrv_calls_in_flight")
                     .Help("Calls being handled now")
                     .Register(*registry_)
                     .Add({});
    connectionsInUse_ = &BuildGauge()
                             .Name("velmsrv_store_connections_in_use")
                             .Help("Store connections lent to an operation now")
                             .Register(*registry_)
                             .Add({});
    // No pointer is kept, since the value is set here once and the information is in the labels.
    BuildGauge()
        .Name("velmsrv_build_info")
        .Help("The velmsrv build: always 1, its facts in the labels")
        .Register(*registry_)
        .Add({{"version", PELMIC_VERSION}, {"grpc", grpc::Version()}})
        .Set(1);
}

Metrics::~Metrics() = default;

bool Metrics::Expose(const std::string& hostPort, std::string& where, std::string& error) {
    // The callback holds its own share of the registry instead of this object, so the registry
    // outlives every scrape that the server's thread makes.
    auto registry = registry_;
    http_ = std::make_unique<HttpServer>(
        "/metrics", "text/plain; version=0.0.4; charset=utf-8",
        [registry] { return prometheus::TextSerializer().Serialize(registry->Collect()); });
    if (!http_->Listen(hostPort, error)) {
        // Keeps the address and the system's reason but changes the start: "cannot listen on H:P:
        // Address already in use" becomes "cannot serve metrics on H:P: Address already in use".
        error = "cannot serve metrics" + error.substr(error.find(" on "));
        http_.reset();
        return false;
    }
    http_->Start();
    where = hostPort.substr(0, hostPort.rfind(':')) + ":" + std::to_string(http_->port());
    return true;
}

void Metrics::Call(const std::string& program, const std::string& request, Outcome outcome,
                   double seconds) {
    // Add returns the existing series when these labels were seen before, so the count goes on.
    // Each new combination stays in the registry as a further series, so program and request need
    // to come from a small, fixed set of names.
    requests_->Add({{"program", program}, {"request", request}, {"outcome", OutcomeName(outcome)}})
        .Increment();
    // The outcome is left out here: every label set carries a full row of buckets, and the counter
    // above already splits the calls by outcome.
    latency_->Add({{"program", program}, {"request", request}}, kCallBuckets).Observe(seconds);
}

void Metrics::CredentialRefusal(const std::string& reason) {
    refusals_->Add({{"reason", reason}}).Increment();
}

void Metrics::StoreOperation(const std::string& operation, programs::StoreResult result,
                             double seconds) {
    storeTime_->Add({{"operation", operation}}, kStoreBuckets).Observe(seconds);
    storeResults_->Add({{"operation", operation}, {"result", ResultName(result)}}).Increment();
}

// Runs the operation on the calling thread and returns its result unchanged. The gauge is raised
// for just as long as the operation runs, and the steady clock keeps a change of the system's time
// out of the measurement.
template <class Operation>
programs::StoreResult MeteredStore::Timed(const char* name, Operation operation) {
    auto start = std::chrono::steady_clock::now();
    metrics_.ConnectionsInUse().Increment();
    programs::StoreResult result = operation();
    metrics_.ConnectionsInUse().Decrement();
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    metrics_.StoreOperation(name, result, took.count());
    return result;
}

programs::StoreResult MeteredStore::Create(const std::string& store, programs::Customer& c,
                                           const programs::Caller& caller,
                                           const programs::Bounds& bounds) {
    // Capturing by reference is enough, as Timed calls the lambda before it returns; whatever the
    // store changes in c reaches the caller directly.
    return Timed("create", [&] { return store_.Create(store, c, caller, bounds); });
}

programs::StoreResult MeteredStore::Read(const std::string& store, const std::string& surname,
                                         programs::Customer& out, const programs::Bounds& bounds) {
    return Timed("read", [&] { return store_.Read(store, surname, out, bounds); });
}

programs::StoreResult MeteredStore::Update(const std::string& store, const programs::Customer& c,
                                           const programs::Caller& caller,
                                           const programs::Bounds& bounds) {
    return Timed("update", [&] { return store_.Update(store, c, caller, bounds); });
}

programs::StoreResult MeteredStore::Delete(const std::string& store, const std::string& accountNo,
                                           const std::string& surname,
                                           const programs::Caller& caller,
                                           const programs::Bounds& bounds) {
    // The account number and surname go to the store alone. The series are labelled with the
    // operation's name and its result, which keeps customer data out of the metrics and the number
    // of series small.
    return Timed("delete",
                 [&] { return store_.Delete(store, accountNo, surname, caller, bounds); });
}

}  // namespace velmsrv
