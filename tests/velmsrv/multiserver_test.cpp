// Several velmsrv listed in one server setting, on one store: the library
// sends each request to the first one listed that is up and serving, and a
// request whose server is killed, stopped or whose reply was lost goes to
// the other with its own request id, so that it is applied once. Real
// velmsrv processes on loopback sharing one SQLite store. Under the address
// sanitizer its leak check at exit is off (tests/support/noleakcheck.h).
#include "pm/testing/pmtest.h"
#include "qorvelm/qorvelm.h"
#include "tests/support/area.h"
#include "tests/support/libclient.h"
#include "tests/support/noleakcheck.h"
#include "tests/support/relay.h"
#include "tests/support/scrape.h"
#include "tests/support/sqlquery.h"
#include "tests/support/velmsrvproc.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using testarea::AccountNo;
using testarea::Request;
using testarea::Response;
using testrelay::Relay;
using testsql::QueryInt;
using testsrv::Server;
using Clock = std::chrono::steady_clock;

_COMMAREA Read(const char* surname) { return Request('2', {.surname = surname}); }
_COMMAREA Create(const char* surname) {
    return Request('1', {.surname = surname, .firstName = "Ann", .balance = 10});
}

// A loopback port that takes no connection: its listener never accepts,
// and its queue is full, so that a connect to it hangs as to a host that
// has gone from the network.
class BlackHole {
public:
    BlackHole() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof addr;
        bind(listener_, reinterpret_cast<sockaddr*>(&addr), size);
        listen(listener_, 0);
        getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &size);
        port_ = ntohs(addr.sin_port);
        // A queue of none holds one connection; the next waits for its
        // handshake: from then on the listener's handshakes are dropped.
        for (int i = 0; i < 2; ++i) {
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
            fillers_.push_back(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ~BlackHole() {
        for (int fd : fillers_) close(fd);
        close(listener_);
    }
    std::string Endpoint() const { return "grpc://127.0.0.1:" + std::to_string(port_); }

private:
    int listener_ = -1;
    int port_ = 0;
    std::vector<int> fillers_;
};

class MultiServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        testlib::StartFresh();
        setenv("PELMIC_TIMEOUT", "10", 1);
        ASSERT_TRUE(first.Start(0, {"--metrics", "127.0.0.1:0"})) << first.Log();
        second = std::make_unique<Server>(Server::Wire::Plain, "localhost", first.StoreUrl());
        ASSERT_TRUE(second->Start(0, {"--metrics", "127.0.0.1:0"})) << second->Log();
    }
    void TearDown() override {
        testlib::DestroyWindows();
        unsetenv("PELMIC_SERVER");
    }

    static void List(const std::vector<std::string>& endpoints) {
        std::string list;
        for (const std::string& e : endpoints) list += (list.empty() ? "" : ",") + e;
        setenv("PELMIC_SERVER", list.c_str(), 1);
    }
    static uint16_t Call(const _COMMAREA& area, _COMMAREA& reply) {
        return testlib::Call("ZURURAVI", area, reply, 30000);
    }
    // The requests of one kind ("read", "create") the server's running
    // process has done. A request is counted just after its reply is
    // sent: the count is waited for a moment to reach atLeast.
    static int Done(const Server& server, const char* request, int atLeast = 0) {
        std::string log = server.Log();
        size_t last = log.rfind("metrics on http://");
        int port = testsrv::MetricsPort(last == std::string::npos ? log : log.substr(last));
        std::string series =
            std::string("velmsrv_requests_total{outcome=\"done\",program=\"ZURURAVI\",request=\"") +
            request + "\"}";
        int n = 0;
        for (int i = 0; i < 40; ++i) {
            n = std::max(0, static_cast<int>(testsrv::Sample(
                                "\n" + testsrv::HttpGet(port, "/metrics"), series)));
            if (n >= atLeast) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return n;
    }
    // Reads surname until server has done more reads than before (for six
    // seconds at most), each read answered: the library has chosen it.
    static bool ReadsGoTo(const Server& server, int before, const char* surname = "SMITH") {
        _COMMAREA reply{};
        for (int i = 0; i < 60; ++i) {
            if (Call(Read(surname), reply) != QOR_OK) return false;
            if (Done(server, "read") > before) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    int Rows(const std::string& table, const std::string& where) const {
        return QueryInt(first.storePath, "SELECT count(*) FROM " + table + " WHERE " + where);
    }

    Server first;
    std::unique_ptr<Server> second;
};

// Predictable: an operator knows which server a branch uses from the order
// of its list alone.
// Until the first one's connection is up, a request goes to one that is up
// rather than wait: each list is read through once before it is counted.
TEST_F(MultiServerTest, TheFirstServerListedTakesEveryRequestWhileItServes) {
    _COMMAREA reply{};
    List({first.Endpoint(), second->Endpoint()});
    ASSERT_TRUE(ReadsGoTo(first, 0));
    int firstBefore = Done(first, "read"), secondBefore = Done(*second, "read");
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(Call(Read("SMITH"), reply), QOR_OK);
        EXPECT_EQ(Response(reply), "Customer record read");
    }
    EXPECT_EQ(Done(first, "read", firstBefore + 5), firstBefore + 5);
    EXPECT_EQ(Done(*second, "read"), secondBefore);

    List({second->Endpoint(), first.Endpoint()});
    ASSERT_TRUE(ReadsGoTo(*second, secondBefore));
    firstBefore = Done(first, "read");
    secondBefore = Done(*second, "read");
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Call(Read("SMITH"), reply), QOR_OK);
    EXPECT_EQ(Done(*second, "read", secondBefore + 3), secondBefore + 3);
    EXPECT_EQ(Done(first, "read"), firstBefore);
}

// Killed: its connection closes at once. Stopped: its connection stays up
// and nothing answers; its health check goes unanswered, and the request
// in flight on it is sent to the other. Either way no request fails, and
// once the first server serves again requests go back to it.
TEST_F(MultiServerTest, WhenTheFirstServerIsKilledOrStoppedItsRequestsGoToTheOtherOnce) {
    struct Case {
        const char* what;
        const char* surname;
        bool kill;
    };
    for (const Case& c : {Case{"killed", "KILLED", true}, Case{"stopped", "STOPPED", false}}) {
        SCOPED_TRACE(c.what);
        _COMMAREA reply{};
        List({first.Endpoint(), second->Endpoint()});
        ASSERT_EQ(Call(Read("SMITH"), reply), QOR_OK);
        int createsBefore = Done(*second, "create");
        // A restarted server counts from nothing.
        int readsBefore = c.kill ? 0 : Done(first, "read", 1);
        if (c.kill) {
            first.Signal(SIGKILL);
            first.Wait();
        } else {
            ASSERT_TRUE(first.Stop());
        }
        ASSERT_EQ(Call(Create(c.surname), reply), QOR_OK);
        EXPECT_EQ(Response(reply), "Customer record created");
        std::string account = AccountNo(reply);
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(Call(Read(c.surname), reply), QOR_OK);
            EXPECT_EQ(AccountNo(reply), account);
        }
        EXPECT_EQ(Done(*second, "create", createsBefore + 1), createsBefore + 1);

        if (c.kill)
            ASSERT_TRUE(first.Start(first.port, {"--metrics", "127.0.0.1:0"})) << first.Log();
        else
            first.Signal(SIGCONT);
        // The stopped server may now run what it was sent before it was
        // given up: the request id makes that a repeat, not a second record.
        EXPECT_TRUE(ReadsGoTo(first, readsBefore, c.surname))
            << "requests go to the first server again once it serves";
        EXPECT_EQ(Rows("customer", "surname = '" + std::string(c.surname) + "'"), 1);
        EXPECT_EQ(Rows("audit", "surname = '" + std::string(c.surname) + "' AND code = '1'"), 1);
    }
}

// A server whose store cannot be reached says so on its health service:
// requests go to the next one listed that serves, not to it for a refusal,
// and come back once it serves again. (The first server has a store of
// its own here, so that only it loses its store.)
TEST_F(MultiServerTest, AServerThatSaysItDoesNotServeIsPassedOverWhileTheNextServes) {
    Server alone;
    ASSERT_TRUE(alone.Start(0, {"--metrics", "127.0.0.1:0"})) << alone.Log();
    List({alone.Endpoint(), first.Endpoint()});
    _COMMAREA reply{};
    ASSERT_EQ(Call(Read("SMITH"), reply), QOR_OK);
    EXPECT_EQ(Done(alone, "read", 1), 1);

    std::string away = alone.storePath + ".away";
    ASSERT_EQ(std::rename(alone.storePath.c_str(), away.c_str()), 0);
    int readsBefore = Done(first, "read");
    ASSERT_TRUE(ReadsGoTo(first, readsBefore)) << alone.Log();
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(Call(Read("SMITH"), reply), QOR_OK);
        EXPECT_EQ(Response(reply), "Customer record read");
    }

    ASSERT_EQ(std::rename(away.c_str(), alone.storePath.c_str()), 0);
    EXPECT_TRUE(ReadsGoTo(alone, Done(alone, "read")))
        << "requests go to the first server again once it serves";
}

// The reply of a create is lost after the first server made it, and that
// server can no longer be reached: the request goes to the other server
// with the same id, which answers with the first reply from the store.
TEST_F(MultiServerTest, AChangeWhoseReplyWasLostIsAnsweredByTheOtherServerAndAppliedOnce) {
    auto relay = std::make_unique<Relay>(first.port);
    List({relay->Endpoint(), second->Endpoint()});
    ASSERT_TRUE(ReadsGoTo(first, 0)) << "the first server takes requests once it is up";

    relay->DropReplies(1, std::chrono::milliseconds(3000));
    HWND hwnd = testlib::NewWindow();
    testlib::Forget();
    ASSERT_EQ(testlib::Send(hwnd, "ZURURAVI", Create("LOSTONE")), QOR_OK);
    // The first server makes the change; its reply never comes.
    ASSERT_TRUE(pmtest::RunUntil(
        [&] { return relay->dropped() == 1 && Rows("customer", "surname = 'LOSTONE'") == 1; },
        2500));
    ASSERT_TRUE(testlib::Replies().empty());
    relay.reset();  // closes its connections; its port now refuses them
    ASSERT_TRUE(testlib::WaitFor(1, 15000));
    const testlib::Collected& got = testlib::Replies().front();
    ASSERT_EQ(got.rc, QOR_OK);
    EXPECT_EQ(Response(got.reply), "Customer record created");
    EXPECT_EQ(Rows("customer", "surname = 'LOSTONE'"), 1);
    EXPECT_EQ(Rows("audit", "surname = 'LOSTONE' AND code = '1'"), 1);
    EXPECT_EQ(QueryInt(first.storePath, "SELECT count(*) FROM customer WHERE surname = 'LOSTONE'"
                                        " AND account_no = '" +
                                            AccountNo(got.reply) + "'"),
              1)
        << "the reply names the record the first server made";
}

// A server whose connection cannot even be made is passed over: requests
// do not wait for its connect time-out, nor for its health to be known.
TEST_F(MultiServerTest, AServerThatCannotBeReachedCostsNoRequestItsConnectTimeOut) {
    BlackHole hole;
    setenv("PELMIC_TIMEOUT", "4", 1);
    List({hole.Endpoint(), first.Endpoint()});
    _COMMAREA reply{};
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(Call(Read("SMITH"), reply), QOR_OK) << i;
        EXPECT_EQ(Response(reply), "Customer record read");
    }
    ASSERT_EQ(Call(Create("PASSEDBY"), reply), QOR_OK);
    EXPECT_EQ(Rows("audit", "surname = 'PASSEDBY' AND code = '1'"), 1);
}

// Both servers gone: nothing was applied, and the operator hears so within
// a few seconds, well inside the time-out.
TEST_F(MultiServerTest, WithEveryServerGoneARequestFailsWithinTheTimeOutWithNothingApplied) {
    setenv("PELMIC_TIMEOUT", "20", 1);
    List({first.Endpoint(), second->Endpoint()});
    _COMMAREA reply{};
    ASSERT_EQ(Call(Read("SMITH"), reply), QOR_OK);
    for (Server* s : {&first, second.get()}) {
        s->Signal(SIGKILL);
        s->Wait();
    }
    for (const _COMMAREA& area : {Read("SMITH"), Create("NOWHERE")}) {
        testing::internal::CaptureStderr();
        auto sent = Clock::now();
        uint16_t rc = Call(area, reply);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(rc, QOR_ERR_TRANSPORT) << err;
        EXPECT_LT(Clock::now() - sent, std::chrono::seconds(20)) << err;
        EXPECT_NE(err.find("nothing was applied"), std::string::npos) << err;
    }
    EXPECT_EQ(Rows("audit", "surname = 'NOWHERE'"), 0);
}

// Over TLS each server of the list is checked against its own certificate,
// from the CAs of tls_ca, and a request whose server was killed is
// answered by the next.
TEST(MultiServerTls, EachServerOfAListIsCheckedAndTheNextTakesOverFromAKilledOne) {
    testlib::StartFresh();
    setenv("PELMIC_TIMEOUT", "10", 1);
    Server first(Server::Wire::Tls);
    ASSERT_TRUE(first.Start()) << first.Log();
    Server second(Server::Wire::Tls, "localhost", first.StoreUrl());
    ASSERT_TRUE(second.Start()) << second.Log();
    // Each server's certificate comes from a CA of its own: both are trusted.
    std::string cas = first.dir + "/both-ca.pem";
    {
        std::ofstream out(cas);
        for (const Server* s : {&first, &second}) out << std::ifstream(s->certs.caFile).rdbuf();
    }
    setenv("PELMIC_TLS_CA", cas.c_str(), 1);
    setenv("PELMIC_SERVER", (first.Endpoint() + "," + second.Endpoint()).c_str(), 1);
    _COMMAREA reply{};
    ASSERT_EQ(testlib::Call("ZURURAVI", Read("SMITH"), reply), QOR_OK);
    EXPECT_EQ(Response(reply), "Customer record read");
    first.Signal(SIGKILL);
    first.Wait();
    ASSERT_EQ(testlib::Call("ZURURAVI", Create("TLSNEXT"), reply), QOR_OK);
    EXPECT_EQ(Response(reply), "Customer record created");
    EXPECT_EQ(QueryInt(first.storePath, "SELECT count(*) FROM customer WHERE surname = 'TLSNEXT'"),
              1);
    testlib::DestroyWindows();
    unsetenv("PELMIC_SERVER");
    unsetenv("PELMIC_TLS_CA");
}

}  // namespace
