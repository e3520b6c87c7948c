// What a real velmsrv process does under the limits and signals an operator
// or an attacker can put it under: a crash leaves no core, a file-size
// limit is a full database rather than the end of the server.
#include "tests/support/rawcall.h"
#include "tests/support/sqlitequery.h"
#include "tests/support/testenv.h"
#include "tests/support/velmsrvproc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sqlite3.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <netinet/in.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using testarea::Response;
using testsrv::Call;
using testsrv::Server;

// TCP connections to the server that never send a byte, as many as asked
// for (their connects may still be under way), closed with this object.
class IdleConnections {
public:
    IdleConnections(int port, int count) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < count; ++i) {
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0) break;
            connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
            fds_.push_back(fd);
        }
    }
    ~IdleConnections() {
        for (int fd : fds_) close(fd);
    }
    size_t size() const { return fds_.size(); }

private:
    std::vector<int> fds_;
};

// Waits up to 10 s for text to appear in the server's log.
bool LogSays(const Server& server, const std::string& text) {
    for (int i = 0; i < 1000; ++i) {
        if (server.Log().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The lines of the log that say what, without the counts of repeats.
size_t Said(const std::string& log, const std::string& what) {
    size_t n = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.find(what) != std::string::npos && line.find("(repeated ") == std::string::npos)
            ++n;
    return n;
}

bool FolderHoldsACore(const std::string& dir) {
    DIR* folder = opendir(dir.c_str());
    bool found = false;
    while (dirent* entry = folder ? readdir(folder) : nullptr)
        if (std::string(entry->d_name).starts_with("core")) found = true;
    if (folder) closedir(folder);
    return found;
}

std::string IntegrityCheck(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    std::string answer = testsql::QueryText(db, "PRAGMA integrity_check");
    sqlite3_close(db);
    return answer;
}

// The calls' passwords are in the server's memory: a crash, even one the
// operator allowed cores for, writes none of it.
TEST(VelmsrvProcess, ACrashWritesNoCoreEvenWhereCoresAreAllowed) {
    Server server;
    server.limits = {{RLIMIT_CORE, RLIM_INFINITY, RLIM_INFINITY}};
    ASSERT_TRUE(server.Start()) << server.Log();
    ASSERT_EQ(Call(server, '2', {.surname = "SMITH"}).chReturnValue, '0') << server.Log();
    server.Signal(SIGSEGV);
    int status = server.Wait();
    // A sanitizer's build catches the signal itself, reports and exits with
    // a failure of its own.
    bool sanitized = std::getenv("ASAN_OPTIONS") || std::getenv("LSAN_OPTIONS") ||
                     std::getenv("TSAN_OPTIONS");
    if (sanitized) {
        EXPECT_NE(status, 0);
    } else {
        EXPECT_EQ(status, 128 + SIGSEGV);
    }
    EXPECT_FALSE(server.dumpedCore);
    EXPECT_FALSE(FolderHoldsACore(server.dir));
}

// Under a file-size limit the server keeps running and each change that
// would grow the files past it is refused as a full database; what was
// committed stays sound.
TEST(VelmsrvProcess, AFileSizeLimitIsAFullDatabaseAndTheServerKeepsServing) {
    Server server;
    constexpr unsigned long kLimit = 2 << 20;  // room for the samples Start adds, and some more
    server.limits = {{RLIMIT_FSIZE, kLimit, kLimit}};
    ASSERT_TRUE(server.Start()) << server.Log();
    std::string full;
    int created = 0;
    for (int i = 0; i < 200 && full.empty(); ++i) {
        std::string surname = "FILL" + std::to_string(i);
        _COMMAREA c = Call(server, '1', {.surname = surname.c_str(), .firstName = "Fay"});
        if (c.chReturnValue == '0')
            ++created;
        else
            full = Response(c);
    }
    EXPECT_EQ(full, "The record database is full") << server.Log();
    EXPECT_GT(created, 0) << "the files had room for some changes";
    int status = 0;
    ASSERT_EQ(waitpid(server.pid(), &status, WNOHANG), 0) << "the server ended: " << status;
    EXPECT_EQ(Call(server, '2', {.surname = "SMITH"}).chReturnValue, '0') << server.Log();
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(), 0) << server.Log();
    EXPECT_EQ(IntegrityCheck(server.storePath), "ok");
}

// Under a limit of 1024 descriptors, more idle connections than it could
// hold: the ones beyond its bound are refused at accept, said once, and the
// store never runs short. A client connected before serves its reads
// throughout, and a new one is served once the flood is gone.
TEST(VelmsrvProcess, IdleConnectionsBeyondTheBoundAreRefusedAndTheStoreNeverRunsShort) {
    rlimit own{};
    getrlimit(RLIMIT_NOFILE, &own);
    own.rlim_cur = own.rlim_max;
    setrlimit(RLIMIT_NOFILE, &own);
    if (own.rlim_cur < 5200) GTEST_SKIP() << "the test itself needs 5,200 descriptors";
    Server server;
    server.limits = {{RLIMIT_NOFILE, 1024, 1024}};
    ASSERT_TRUE(server.Start()) << server.Log();
    auto before = testsrv::Channel(server);
    ASSERT_EQ(Call(before, '2', {.surname = "SMITH"}).chReturnValue, '0') << server.Log();
    for (int count : {1100, 5000}) {
        size_t logged = server.Log().size();
        {
            IdleConnections flood(server.port, count);
            ASSERT_EQ(flood.size(), static_cast<size_t>(count));
            EXPECT_TRUE(LogSays(server, "refusing new connections")) << count;
            std::this_thread::sleep_for(std::chrono::seconds(2));  // a health check or two
            _COMMAREA read = Call(before, '2', {.surname = "SMITH"});
            EXPECT_EQ(read.chReturnValue, '0') << count << ": " << Response(read);
            EXPECT_EQ(Said(server.Log(), "refusing new connections"), 1u)
                << "said once, its repeats counted: " << server.Log();
            std::string log = server.Log().substr(logged);
            EXPECT_EQ(log.find("cannot be reached"), std::string::npos) << log;
            EXPECT_EQ(log.find("record database failure"), std::string::npos) << log;
        }
        int status = 0;
        ASSERT_EQ(waitpid(server.pid(), &status, WNOHANG), 0) << "the server ended: " << status;
        _COMMAREA fresh{};
        for (int i = 0; i < 50 && fresh.chReturnValue != '0'; ++i) {
            fresh = Call(server, '2', {.surname = "SMITH"});  // once the refused ones are gone
            if (fresh.chReturnValue != '0')
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_EQ(fresh.chReturnValue, '0') << count << ": " << Response(fresh) << server.Log();
    }
}

// SIGHUP reads the certificate and key again: a pair that does not belong
// together is refused and the one in use stays; a good one is presented at
// the next handshake, while the connections already open keep theirs and
// the server never stops.
TEST(VelmsrvProcess, SighupPresentsANewCertificateAtTheNextHandshakeWithoutStopping) {
    Server server(Server::Wire::Tls);
    ASSERT_TRUE(server.Start()) << server.Log();
    const std::string oldCa = server.certs.caFile;
    auto before = testsrv::TlsChannel(server, oldCa);
    ASSERT_EQ(Call(before, '2', {.surname = "SMITH"}).chReturnValue, '0') << server.Log();
    testsrv::Certificates renewed;
    ASSERT_TRUE(
        testsrv::MakeCertificates(testenv::MakeTempDir("pelmic-renewed"), "localhost", renewed));
    auto copy = [](const std::string& from, const std::string& to) {
        std::ifstream in(from, std::ios::binary);
        std::ofstream(to, std::ios::binary | std::ios::trunc) << in.rdbuf();
    };

    copy(renewed.certFile, server.certs.certFile);  // the new certificate, the old key
    server.Signal(SIGHUP);
    EXPECT_TRUE(LogSays(server, "does not match the certificate")) << server.Log();
    EXPECT_NE(server.Log().find("still serving with the TLS certificate and key loaded before"),
              std::string::npos)
        << server.Log();
    EXPECT_EQ(Call(testsrv::TlsChannel(server, oldCa), '2', {.surname = "SMITH"}).chReturnValue,
              '0')
        << "the pair in use stays";

    copy(renewed.keyFile, server.certs.keyFile);
    server.Signal(SIGHUP);
    EXPECT_TRUE(LogSays(server, "SIGHUP: reloaded the TLS certificate")) << server.Log();
    EXPECT_EQ(
        Call(testsrv::TlsChannel(server, renewed.caFile), '2', {.surname = "SMITH"}).chReturnValue,
        '0')
        << server.Log();
    EXPECT_EQ(Response(Call(testsrv::TlsChannel(server, oldCa), '2', {.surname = "SMITH"})),
              "grpc 14")
        << "a new handshake no longer presents the old certificate";
    EXPECT_EQ(Call(before, '2', {.surname = "SMITH"}).chReturnValue, '0')
        << "an open connection keeps its own";
    int status = 0;
    EXPECT_EQ(waitpid(server.pid(), &status, WNOHANG), 0) << "the server ended: " << status;
}

// Anyone who can connect can make gRPC log: plain bytes sent to the TLS
// port, once per connection. Its lines come in velmsrv's format, and each
// text once, its repeats counted in one line at the end of its 10 s (here
// at the stop).
TEST(VelmsrvProcess, GrpcsOwnLinesAreVelmsrvsAndTheirRepeatsAreCounted) {
    Server server(Server::Wire::Tls);
    ASSERT_TRUE(server.Start()) << server.Log();
    constexpr int kConnects = 20;
    for (int i = 0; i < kConnects; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(server.port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        const char plain[] = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
        ASSERT_GT(write(fd, plain, sizeof plain - 1), 0);
        char reply[256];
        while (read(fd, reply, sizeof reply) > 0) {}  // until the server closes it
        close(fd);
    }
    EXPECT_TRUE(LogSays(server, "velmsrv: grpc: ")) << server.Log();
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(), 0) << server.Log();
    std::string log = server.Log();
    std::istringstream lines(log);
    size_t grpcLines = 0;
    for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(line.starts_with("velmsrv: ")) << "not in velmsrv's format: " << line;
        if (line.starts_with("velmsrv: grpc: ") && line.find("(repeated ") == std::string::npos)
            ++grpcLines;
    }
    EXPECT_GE(grpcLines, 1u) << log;
    EXPECT_LT(grpcLines, static_cast<size_t>(kConnects) / 2) << "each text once: " << log;
    EXPECT_NE(log.find(" in the last 10 s)"), std::string::npos) << log;
}

TEST(VelmsrvProcess, SighupWithoutTlsIsLoggedAndTheServerServesOn) {
    Server server;
    ASSERT_TRUE(server.Start()) << server.Log();
    server.Signal(SIGHUP);
    EXPECT_TRUE(LogSays(server, "SIGHUP: nothing to reload")) << server.Log();
    EXPECT_EQ(Call(server, '2', {.surname = "SMITH"}).chReturnValue, '0') << server.Log();
}

}  // namespace
