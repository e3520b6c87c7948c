// velmsrv's /metrics as an HTTP server that anyone who can reach it may
// talk to: served on IPv6 as on IPv4, each malformed or unwanted request
// answered with its own status, and clients that dawdle or hold
// connections open holding up neither a scrape nor the records service.
#include "commarea/commarea.h"
#include "tests/support/area.h"
#include "tests/support/callrequest.h"
#include "tests/support/scrape.h"
#include "tests/support/velmsrvproc.h"
#include "wire/velm.grpc.pb.h"

#include <grpcpp/grpcpp.h>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <regex>
#include <thread>
#include <gtest/gtest.h>

namespace {

using testsrv::Server;

// A read of SMITH straight over gRPC; its status.
grpc::Status ReadSmith(const Server& server) {
    auto stub = velm::v1::Records::NewStub(grpc::CreateChannel(
        "127.0.0.1:" + std::to_string(server.port), grpc::InsecureChannelCredentials()));
    velm::v1::CallRequest request = testsrv::CallRequestOf(
        testarea::Request('2', {.surname = "SMITH"}), testsrv::kUserid, testsrv::kPassword);
    velm::v1::CallReply reply;
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
    return stub->Call(&context, request, &reply);
}

// A response taken apart: its status line, its head, its body.
struct Response {
    std::string statusLine, head, body;
};

Response Parse(const std::string& raw) {
    Response r;
    size_t lineEnd = raw.find("\r\n");
    size_t headEnd = raw.find("\r\n\r\n");
    r.statusLine = raw.substr(0, lineEnd);
    if (headEnd == std::string::npos) return r;
    r.head = raw.substr(0, headEnd + 2);
    r.body = raw.substr(headEnd + 4);
    return r;
}

// The value of the header name in a response's head, or "" when absent.
std::string Header(const Response& r, const std::string& name) {
    std::smatch m;
    if (!std::regex_search(r.head, m, std::regex("\r\n" + name + ": ([^\r]*)\r\n"))) return "";
    return m[1];
}

TEST(MetricsHttp, AnIPv6LoopbackAddressIsServed) {
    Server server;
    ASSERT_TRUE(server.Start(0, {"--metrics", "[::1]:0"})) << server.Log();
    ASSERT_NE(testsrv::MetricsPort(server.Log(), true), 0) << server.Log();
    ASSERT_TRUE(ReadSmith(server).ok());
    std::string text = testsrv::Scrape(server.Log(), true);
    EXPECT_EQ(
        testsrv::Sample(
            text, "velmsrv_requests_total{outcome=\"done\",program=\"ZURURAVI\",request=\"read\"}"),
        1)
        << text;
    // Only the address asked for: IPv4's loopback on the same port is not it.
    EXPECT_EQ(testsrv::ConnectTo("127.0.0.1", testsrv::MetricsPort(server.Log(), true)), -1);
}

struct BadRequest {
    const char* what;
    std::string bytes;
    const char* statusLine;
    const char* inHead;  // a header the answer must carry, or ""
};

TEST(MetricsHttp, EachRequestGetsItsOwnAnswerAndNoneStopsTheServer) {
    Server server;
    ASSERT_TRUE(server.Start(0, {"--metrics", "127.0.0.1:0"})) << server.Log();
    int port = testsrv::MetricsPort(server.Log());
    ASSERT_NE(port, 0) << server.Log();
    const std::string get = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    const std::string longName(9000, 'a');
    // clang-format off
    const BadRequest cases[] = {
        {"a scrape", get + "Accept: text/plain\r\n\r\n", "HTTP/1.1 200 OK", "Content-Type: text/plain; version=0.0.4"},
        {"a scrape of HTTP/1.0 without Host", "GET /metrics HTTP/1.0\r\n\r\n", "HTTP/1.1 200 OK", ""},
        {"a query after the path", "GET /metrics?name[]=x HTTP/1.0\r\n\r\n", "HTTP/1.1 200 OK", ""},
        {"HEAD", "HEAD /metrics HTTP/1.1\r\nHost: h\r\n\r\n", "HTTP/1.1 200 OK", ""},
        {"another path", "GET /metric HTTP/1.1\r\nHost: h\r\n\r\n", "HTTP/1.1 404 Not Found", ""},
        {"the root", "GET / HTTP/1.0\r\n\r\n", "HTTP/1.1 404 Not Found", ""},
        {"a POST with a body", "POST /metrics HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\nhello",
         "HTTP/1.1 405 Method Not Allowed", "Allow: GET, HEAD"},
        {"a method in lower case", "get /metrics HTTP/1.0\r\n\r\n", "HTTP/1.1 405 Method Not Allowed", ""},
        {"no version", "GET /metrics\r\n\r\n", "HTTP/1.1 400 Bad Request", ""},
        {"HTTP/2.0", "GET /metrics HTTP/2.0\r\n\r\n", "HTTP/1.1 505 HTTP Version Not Supported", ""},
        {"the HTTP/2 preface", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", "HTTP/1.1 400 Bad Request", ""},
        {"a TLS hello", std::string("\x16\x03\x01\x00\xa5\x01\x00\x00\xa1\x03\x03", 11),
         "HTTP/1.1 400 Bad Request", ""},
        {"a zero byte in a header", get + std::string("X: a\0b\r\n\r\n", 9), "HTTP/1.1 400 Bad Request", ""},
        {"lines ended by LF alone", "GET /metrics HTTP/1.0\n\n", "HTTP/1.1 400 Bad Request", ""},
        {"a header without a colon", get + "Broken\r\n\r\n", "HTTP/1.1 400 Bad Request", ""},
        {"a space before a colon", get + "X-A : b\r\n\r\n", "HTTP/1.1 400 Bad Request", ""},
        {"a folded header", get + "X-A: b\r\n c\r\n\r\n", "HTTP/1.1 400 Bad Request", ""},
        {"HTTP/1.1 without Host", "GET /metrics HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request", ""},
        {"two Hosts", get + "Host: other\r\n\r\n", "HTTP/1.1 400 Bad Request", ""},
        {"a space in the path", "GET /met rics HTTP/1.0\r\n\r\n", "HTTP/1.1 400 Bad Request", ""},
        {"a header of 9000 bytes", get + "X-A: " + longName + "\r\n\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large", ""},
        {"a path of 9000 bytes", "GET /" + longName + " HTTP/1.0\r\n\r\n", "HTTP/1.1 414 URI Too Long", ""},
    };
    // clang-format on
    for (const BadRequest& c : cases) {
        SCOPED_TRACE(c.what);
        Response r = Parse(testsrv::Exchange("127.0.0.1", port, c.bytes));
        EXPECT_EQ(r.statusLine, c.statusLine);
        if (*c.inHead) {
            EXPECT_NE(r.head.find(std::string("\r\n") + c.inHead), std::string::npos) << r.head;
        }
        EXPECT_EQ(Header(r, "Connection"), "close") << r.head;
        bool served = r.statusLine == "HTTP/1.1 200 OK";
        bool bodyless = c.bytes.starts_with("HEAD ");
        EXPECT_EQ(r.body.find("velmsrv_build_info") != std::string::npos, served && !bodyless)
            << r.body;
        if (bodyless) {
            EXPECT_GT(std::stoul("0" + Header(r, "Content-Length")), 0u) << r.head;
        } else {
            EXPECT_EQ(Header(r, "Content-Length"), std::to_string(r.body.size())) << r.head;
        }
    }
    EXPECT_TRUE(ReadSmith(server).ok());
    EXPECT_NE(testsrv::Scrape(server.Log()).find("velmsrv_build_info"), std::string::npos);
}

// Whether fd has something to read (or has been closed) within ms.
bool Readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) == 1;
}

// Many connections left with half a head, and one that sends its head a
// byte at a time so that it never falls silent: a scrape and a call are
// answered meanwhile, the dribbling one gets 408 when its time for a head
// is over (not when it stops), and no connection is left hanging.
TEST(MetricsHttp, ClientsThatDawdleHoldUpNeitherAScrapeNorACall) {
    Server server;
    ASSERT_TRUE(server.Start(0, {"--metrics", "127.0.0.1:0"})) << server.Log();
    int port = testsrv::MetricsPort(server.Log());
    ASSERT_NE(port, 0) << server.Log();
    std::vector<int> stalled;
    for (int i = 0; i < 40; ++i) {
        int fd = testsrv::ConnectTo("127.0.0.1", port);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "GET /met", 8), 8);
        stalled.push_back(fd);
    }
    int dribbler = testsrv::ConnectTo("127.0.0.1", port);
    ASSERT_GE(dribbler, 0);
    const std::string head = "GET /metrics HTTP/1.0\r\nX-Padding: " + std::string(4000, 'p');
    auto began = std::chrono::steady_clock::now();

    EXPECT_NE(testsrv::Scrape(server.Log()).find("velmsrv_build_info"), std::string::npos);
    EXPECT_TRUE(ReadSmith(server).ok());

    size_t sent = 0;
    while (sent < head.size() && !Readable(dribbler, 100))
        ASSERT_EQ(write(dribbler, head.data() + sent++, 1), 1);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    EXPECT_LT(sent, head.size()) << "the dribbling client was never cut off";
    EXPECT_EQ(Parse(testsrv::ReadToEnd(dribbler)).statusLine, "HTTP/1.1 408 Request Timeout")
        << "after " << sent << " bytes in " << took << " s";
    close(dribbler);

    for (int fd : stalled) {
        std::string rest = testsrv::ReadToEnd(fd);  // gives up after 10 s of silence
        EXPECT_TRUE(rest.empty() || rest.starts_with("HTTP/1.1 408 ")) << rest;
        char byte = 0;
        EXPECT_EQ(recv(fd, &byte, 1, MSG_DONTWAIT), 0) << "left open";
        close(fd);
    }
    EXPECT_NE(testsrv::Scrape(server.Log()).find("velmsrv_build_info"), std::string::npos);
}

}  // namespace
