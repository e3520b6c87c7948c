// velmsrv under a service manager of Type=notify: it says READY=1 only once
// its store is open and its port bound, and STOPPING=1 when SIGTERM starts
// the drain; the socket may be a path or an abstract name.
#include "tests/support/testenv.h"
#include "tests/support/velmsrvproc.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A datagram socket that plays the service manager's end.
class Manager {
public:
    explicit Manager(const std::string& name) : name_(name) {
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.data(), name.size());
        if (name[0] == '@') address.sun_path[0] = '\0';
        bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&address),
                      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size())) == 0;
    }
    ~Manager() { close(fd_); }
    bool bound() const { return bound_; }

    // The next message, or "" after 30 s without one.
    std::string Next() {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 30000) != 1) return "";
        char buffer[512];
        ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
    }

private:
    std::string name_;
    int fd_ = -1;
    bool bound_ = false;
};

class Notify : public ::testing::TestWithParam<const char*> {};

TEST_P(Notify, TheManagerHearsReadyWhenItServesAndStoppingAtTheDrain) {
    std::string name = GetParam()[0] == '@'
                           ? "@pelmic-notify-" + std::to_string(getpid())
                           : testenv::MakeTempDir("pelmic-notify") + "/notify";
    Manager manager(name);
    ASSERT_TRUE(manager.bound());
    setenv("NOTIFY_SOCKET", name.c_str(), 1);
    testsrv::Server server;
    bool started = server.Start();
    unsetenv("NOTIFY_SOCKET");
    ASSERT_TRUE(started) << server.Log();

    std::string ready = manager.Next();
    EXPECT_NE(ready.find("READY=1"), std::string::npos) << ready;
    EXPECT_NE(ready.find("serving on 127.0.0.1:" + std::to_string(server.port)), std::string::npos)
        << ready;

    server.Signal(SIGTERM);
    EXPECT_EQ(manager.Next(), "STOPPING=1");
    EXPECT_EQ(server.Wait(), 0) << server.Log();
}

INSTANTIATE_TEST_SUITE_P(Socket, Notify, ::testing::Values("path", "@abstract"),
                         [](const auto& param) { return param.param[0] == '@' ? "Abstract" : "Path"; });

}  // namespace
