// velmsrv seen from a raw gRPC client, without the library (whose module
// carries its own copy of the protocol): what the decoding refuses, the
// standard health service, the notice of a change's arrival, and a call too
// close to its deadline in the metrics.
#include "commarea/commarea.h"
#include "tests/support/area.h"
#include "tests/support/callrequest.h"
#include "tests/support/scrape.h"
#include "tests/support/velmsrvproc.h"
#include "tests/support/writelock.h"
#include "wire/health.grpc.pb.h"
#include "wire/velm.grpc.pb.h"

#include <grpcpp/grpcpp.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>
#include <gtest/gtest.h>

namespace {

using testarea::Request;
using testarea::Response;
using testsrv::Server;

// Only builds the area; the caller sends it.
_COMMAREA Read(const char* surname) { return Request('2', {.surname = surname}); }

// The channel connects lazily, so a stub is no proof that the server can be reached; the first
// call makes the connection. The stub keeps the channel alive.
std::unique_ptr<velm::v1::Records::Stub> Stub(const Server& server) {
    return velm::v1::Records::NewStub(grpc::CreateChannel(
        "127.0.0.1:" + std::to_string(server.port), grpc::InsecureChannelCredentials()));
}

TEST(WireTest, EachMalformedRequestGetsItsOwnStatusAndNoProgramRuns) {
    Server server;
    ASSERT_TRUE(server.Start()) << server.Log();
    auto stub = Stub(server);
    _COMMAREA area = Read("SMITH");
    const std::string commarea(reinterpret_cast<const char*>(&area), COMMAREA_LENGTH);
    struct Case {
        const char* what;
        void (*spoil)(velm::v1::CallRequest&);
        grpc::StatusCode code;
        const char* response;  // of a reply that comes back
    };
    // clang-format off
    const Case cases[] = {
        {"well formed", [](velm::v1::CallRequest&) {}, grpc::StatusCode::OK, "Customer record read"},
        {"user ID of 9", [](velm::v1::CallRequest& r) { r.set_userid("OPER1XXXX"); },
         grpc::StatusCode::UNAUTHENTICATED, ""},
        {"password of 9", [](velm::v1::CallRequest& r) { r.set_password("SECRETPWX"); },
         grpc::StatusCode::UNAUTHENTICATED, ""},
        {"blank-filled credentials", [](velm::v1::CallRequest& r) { r.set_userid("OPER1   "); },
         grpc::StatusCode::OK, "Customer record read"},
        {"area of 130", [](velm::v1::CallRequest& r) { r.mutable_commarea()->pop_back(); },
         grpc::StatusCode::INVALID_ARGUMENT, ""},
        {"area of 132", [](velm::v1::CallRequest& r) { r.mutable_commarea()->push_back('x'); },
         grpc::StatusCode::INVALID_ARGUMENT, ""},
        {"transaction id of 5", [](velm::v1::CallRequest& r) { r.set_transid("12345"); },
         grpc::StatusCode::INVALID_ARGUMENT, ""},
        {"request id of 16", [](velm::v1::CallRequest& r) { r.set_request_id(std::string(16, '\x7f')); },
         grpc::StatusCode::OK, "Customer record read"},
        {"request id of 15", [](velm::v1::CallRequest& r) { r.set_request_id(std::string(15, 'x')); },
         grpc::StatusCode::INVALID_ARGUMENT, ""},
        {"request id of 17", [](velm::v1::CallRequest& r) { r.set_request_id(std::string(17, 'x')); },
         grpc::StatusCode::INVALID_ARGUMENT, ""},
        {"unknown program", [](velm::v1::CallRequest& r) { r.set_program("NOSUCH"); }, grpc::StatusCode::OK,
         "Unknown server program"},
        {"program with a zero byte", [](velm::v1::CallRequest& r) { r.set_program(std::string("VELMNT\0X", 8)); },
         grpc::StatusCode::OK, "Unknown server program"},
        {"message of 8 KiB", [](velm::v1::CallRequest& r) { r.set_transid(std::string(8192, 'x')); },
         grpc::StatusCode::RESOURCE_EXHAUSTED, ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        velm::v1::CallRequest request;
        request.set_program("ZURURAVI");
        request.set_userid(testsrv::kUserid);
        request.set_password(testsrv::kPassword);
        request.set_commarea(commarea);
        c.spoil(request);
        velm::v1::CallReply reply;
        grpc::ClientContext context;
        grpc::Status status = stub->Call(&context, request, &reply);
        EXPECT_EQ(status.error_code(), c.code) << c.what << ": " << status.error_message();
        if (!status.ok()) {
            EXPECT_TRUE(reply.commarea().empty()) << c.what;
            continue;
        }
        ASSERT_EQ(reply.commarea().size(), COMMAREA_LENGTH) << c.what;
        _COMMAREA got;
        std::memcpy(&got, reply.commarea().data(), COMMAREA_LENGTH);
        EXPECT_EQ(Response(got), c.response) << c.what;
    }
    EXPECT_EQ(server.Log().find(testsrv::kPassword), std::string::npos);
}

TEST(WireTest, TheStandardHealthServiceSaysServing) {
    Server server;
    ASSERT_TRUE(server.Start()) << server.Log();
    auto health = grpc::health::v1::Health::NewStub(grpc::CreateChannel(
        "127.0.0.1:" + std::to_string(server.port), grpc::InsecureChannelCredentials()));
    // The request names no service and the call carries no user ID or password, as a general
    // health probe would send it.
    grpc::health::v1::HealthCheckRequest request;
    grpc::health::v1::HealthCheckResponse response;
    grpc::ClientContext context;
    grpc::Status status = health->Check(&context, request, &response);
    ASSERT_TRUE(status.ok()) << status.error_message();
    EXPECT_EQ(response.status(), grpc::health::v1::HealthCheckResponse::SERVING);
}

}  // namespace

namespace {

// A stub whose connection is up, so that a call's deadline is spent on the
// call alone; null when it does not connect.
std::unique_ptr<velm::v1::Records::Stub> ConnectedStub(const Server& server) {
    auto channel = grpc::CreateChannel("127.0.0.1:" + std::to_string(server.port),
                                       grpc::InsecureChannelCredentials());
    if (!channel->WaitForConnected(std::chrono::system_clock::now() + std::chrono::seconds(10)))
        return nullptr;
    return velm::v1::Records::NewStub(channel);
}

// Counted with its program and request, though it never reaches the store.
TEST(WireTest, ACallNotStartedForItsDeadlineIsCountedAsDeadline) {
    Server server;
    ASSERT_TRUE(server.Start(0, {"--metrics", "127.0.0.1:0"})) << server.Log();
    auto stub = ConnectedStub(server);
    ASSERT_TRUE(stub) << "no connection";
    _COMMAREA area = Request('4', {.surname = "SMITH", .accountNo = "00001"});
    velm::v1::CallRequest request;
    request.set_program("ZURURAVI");
    request.set_userid(testsrv::kUserid);
    request.set_password(testsrv::kPassword);
    request.set_commarea(std::string(reinterpret_cast<const char*>(&area), COMMAREA_LENGTH));
    velm::v1::CallReply reply;
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + std::chrono::milliseconds(200));
    EXPECT_FALSE(stub->Call(&context, request, &reply).ok());
    std::string text;
    for (int i = 0; i < 50 && testsrv::Sample(text, "velmsrv_calls_in_flight") != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        text = testsrv::Scrape(server.Log());
    }
    EXPECT_EQ(
        testsrv::Sample(
            text,
            "velmsrv_requests_total{outcome=\"deadline\",program=\"ZURURAVI\",request=\"delete\"}"),
        1)
        << text;
    EXPECT_EQ(
        testsrv::Sample(text, "velmsrv_store_transaction_seconds_count{operation=\"delete\"}"), -1)
        << "the store was not asked";
}

// The bytes waiting to be read by the server on its connections on port:
// what clients sent while it was stopped.
long WaitingBytes(int port) {
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    std::getline(tcp, line);  // the heading
    long waiting = 0;
    char local[64], remote[64], state[8];
    unsigned long tx = 0, rx = 0;
    while (std::getline(tcp, line)) {
        if (std::sscanf(line.c_str(), "%*s %63s %63s %7s %lx:%lx", local, remote, state, &tx,
                        &rx) != 5)
            continue;
        const char* colon = std::strrchr(local, ':');
        if (colon && std::strtol(colon + 1, nullptr, 16) == port && std::string(state) == "01")
            waiting += static_cast<long>(rx);
    }
    return waiting;
}

// Calls whose deadlines pass while the server is stopped (an overloaded
// machine, a paused container) reach it together once it runs again, each
// with its client's cancellation right behind it: every one of them is
// counted under deadline (their requests, never read, name neither program
// nor request), none reaches the store.
TEST(WireTest, CallsThatExpiredWhileTheServerWasStoppedAreCountedAsDeadline) {
    Server server;
    ASSERT_TRUE(server.Start(0, {"--metrics", "127.0.0.1:0"})) << server.Log();
    auto stub = ConnectedStub(server);
    ASSERT_TRUE(stub) << "no connection";
    const struct {
        char request;
        const char* name;
        int count;
    } kinds[] = {{'2', "read", 2}, {'4', "delete", 3}};
    ASSERT_TRUE(server.Stop());
    std::vector<std::thread> callers;
    std::atomic<int> expired{0};
    for (const auto& kind : kinds)
        for (int i = 0; i < kind.count; ++i)
            callers.emplace_back([&, request = kind.request] {
                velm::v1::CallRequest call = testsrv::CallRequestOf(
                    Request(request, {.surname = "SMITH", .accountNo = "00001"}), testsrv::kUserid,
                    testsrv::kPassword);
                velm::v1::CallReply reply;
                grpc::ClientContext context;
                context.set_deadline(std::chrono::system_clock::now() +
                                     std::chrono::milliseconds(600));
                if (stub->Call(&context, call, &reply).error_code() ==
                    grpc::StatusCode::DEADLINE_EXCEEDED)
                    ++expired;
            });
    for (std::thread& t : callers) t.join();
    // The client sends each cancellation when the deadline has passed, on
    // its own threads: the server stays stopped until they have all come
    // and nothing more arrives, as it would when stopped for longer.
    long waiting = -1;
    for (int i = 0; i < 50 && WaitingBytes(server.port) != waiting; ++i) {
        waiting = WaitingBytes(server.port);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    server.Signal(SIGCONT);
    EXPECT_GT(waiting, 0) << "the calls were not sent while the server was stopped";
    EXPECT_EQ(expired, 5);
    const std::string unread =
        "velmsrv_requests_total{outcome=\"deadline\",program=\"unknown\",request=\"unknown\"}";
    std::string text;
    for (int i = 0; i < 100; ++i) {
        text = testsrv::Scrape(server.Log());
        if (testsrv::Sample(text, unread) >= 5) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A moment more, in which a call counted twice would show.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    text = testsrv::Scrape(server.Log());
    EXPECT_EQ(testsrv::Sample(text, unread), 5) << text;
    for (const auto& kind : kinds) {
        EXPECT_EQ(testsrv::Sample(text, std::string("velmsrv_store_transaction_seconds_count{"
                                                    "operation=\"") +
                                            kind.name + "\"}"),
                  -1)
            << kind.name << ": the store was asked";
    }
    EXPECT_EQ(testsrv::Sample(text, "velmsrv_calls_in_flight"), 0) << text;
}

}  // namespace

namespace {

// One asynchronous call, noting when its initial metadata and its end come.
class WatchedCall final : public grpc::ClientUnaryReactor {
public:
    // gRPC keeps pointers to the context, request and reply until OnDone, so the request is copied
    // into the object and the object must outlive the call. Nothing is sent before StartCall. The
    // context makes this good for one call per object.
    void Start(velm::v1::Records::Stub& stub, const velm::v1::CallRequest& request) {
        request_ = request;
        context_.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(20));
        stub.async()->Call(&context_, &request_, &reply, this);
        StartCall();
    }
    void OnReadInitialMetadataDone(bool ok) override { metadata = ok; }
    void OnDone(const grpc::Status& s) override {
        // The status is stored before done is set. A reader that has seen done as true can then
        // read status and reply, which are not atomic themselves.
        status = s;
        done = true;
    }
    // Set on gRPC's own threads while the test polls them, hence atomic.
    std::atomic<bool> metadata{false}, done{false};
    grpc::Status status;
    velm::v1::CallReply reply;

private:
    velm::v1::CallRequest request_;
    grpc::ClientContext context_;
};

// A change waiting for another writer's lock: the client that does not
// know whether its call arrived hears of it while the change waits; one
// that says it knows hears nothing until the reply. Both changes are done.
TEST(WireTest, AChangeTellsOfItsArrivalUnlessTheClientKnowsAlready) {
    Server server;
    ASSERT_TRUE(server.Start()) << server.Log();
    auto stub = Stub(server);
    struct Case {
        const char* surname;
        bool known;
    } cases[] = {{"UNKNOWN", false}, {"KNOWN", true}};
    WatchedCall calls[2];
    {
        // Holds the store's write lock until the end of this block, so neither create can finish
        // inside it. It is taken before the calls start, or they could be done before anything was
        // observed.
        testenv::WriteLock lock(server.storePath);
        ASSERT_TRUE(lock.ok());
        for (int i = 0; i < 2; ++i) {
            _COMMAREA area = Request('1', {.surname = cases[i].surname, .firstName = "Ann"});
            velm::v1::CallRequest request;
            request.set_program("ZURURAVI");
            request.set_userid(testsrv::kUserid);
            request.set_password(testsrv::kPassword);
            request.set_commarea(
                std::string(reinterpret_cast<const char*>(&area), COMMAREA_LENGTH));
            request.set_arrival_known(cases[i].known);
            // Start returns without waiting, so both changes are pending together; the local
            // request may go because Start has copied it.
            calls[i].Start(*stub, request);
        }
        // Waits up to 250 * 20 ms = 5 seconds for the notice and stops as soon as it comes.
        for (int i = 0; i < 250 && !calls[0].metadata; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(calls[0].metadata) << "told while its change waits for the lock";
        // The absence of a notice can only be seen by waiting: this gives one for the second call
        // time to arrive if it were sent.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_FALSE(calls[1].metadata) << "the client said it knows";
        // With neither call ended, the metadata seen above cannot have come with a reply.
        EXPECT_FALSE(calls[0].done || calls[1].done) << "both wait for the lock";
    }
    // Past the calls' deadline both have ended, so none outlives the test.
    for (int i = 0; i < 1250 && !(calls[0].done && calls[1].done); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (int i = 0; i < 2; ++i) {
        // Checked before the status and reply are touched, since a call still running could be
        // writing them.
        ASSERT_TRUE(calls[i].done) << cases[i].surname;
        ASSERT_TRUE(calls[i].status.ok()) << cases[i].surname << calls[i].status.error_message();
        ASSERT_EQ(calls[i].reply.commarea().size(), COMMAREA_LENGTH);
        _COMMAREA got;
        std::memcpy(&got, calls[i].reply.commarea().data(), COMMAREA_LENGTH);
        EXPECT_EQ(got.chReturnValue, COMM_VERDICT_DONE) << cases[i].surname << Response(got);
        EXPECT_TRUE(calls[i].metadata) << "the reply brings it at last";
    }
}

}  // namespace
