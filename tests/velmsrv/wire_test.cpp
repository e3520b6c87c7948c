// velmsrv seen from a raw gRPC client, without the library (whose module
// carries its own copy of the protocol): what the decoding refuses, the
// standard health service, the notice of a change's arrival, and a call too
// close to its deadline in the metrics.
#include "commarea/commarea.h"
#include "tests/support/area.h"
#include "tests/support/scrape.h"
#include "tests/support/velmsrvproc.h"
#include "tests/support/writelock.h"
#include "wire/health.grpc.pb.h"
#include "wire/velm.grpc.pb.h"

#include <grpcpp/grpcpp.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <gtest/gtest.h>

namespace {

using testarea::Request;
using testarea::Response;
using testsrv::Server;

_COMMAREA Read(const char* surname) { return Request('2', {.surname = surname}); }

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
    grpc::health::v1::HealthCheckRequest request;
    grpc::health::v1::HealthCheckResponse response;
    grpc::ClientContext context;
    grpc::Status status = health->Check(&context, request, &response);
    ASSERT_TRUE(status.ok()) << status.error_message();
    EXPECT_EQ(response.status(), grpc::health::v1::HealthCheckResponse::SERVING);
}

}  // namespace

namespace {

// Counted with its program and request, though it never reaches the store.
TEST(WireTest, ACallNotStartedForItsDeadlineIsCountedAsDeadline) {
    Server server;
    ASSERT_TRUE(server.Start(0, {"--metrics", "127.0.0.1:0"})) << server.Log();
    auto channel = grpc::CreateChannel("127.0.0.1:" + std::to_string(server.port),
                                       grpc::InsecureChannelCredentials());
    ASSERT_TRUE(
        channel->WaitForConnected(std::chrono::system_clock::now() + std::chrono::seconds(10)));
    auto stub = velm::v1::Records::NewStub(channel);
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

}  // namespace

namespace {

// One asynchronous call, noting when its initial metadata and its end come.
class WatchedCall final : public grpc::ClientUnaryReactor {
public:
    void Start(velm::v1::Records::Stub& stub, const velm::v1::CallRequest& request) {
        request_ = request;
        context_.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(20));
        stub.async()->Call(&context_, &request_, &reply, this);
        StartCall();
    }
    void OnReadInitialMetadataDone(bool ok) override { metadata = ok; }
    void OnDone(const grpc::Status& s) override {
        status = s;
        done = true;
    }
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
            calls[i].Start(*stub, request);
        }
        for (int i = 0; i < 250 && !calls[0].metadata; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(calls[0].metadata) << "told while its change waits for the lock";
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_FALSE(calls[1].metadata) << "the client said it knows";
        EXPECT_FALSE(calls[0].done || calls[1].done) << "both wait for the lock";
    }
    // Past the calls' deadline both have ended, so none outlives the test.
    for (int i = 0; i < 1250 && !(calls[0].done && calls[1].done); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (int i = 0; i < 2; ++i) {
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
