#include "server/bind.h"

#include "wire/loopback.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmsrv {
namespace {

// How many connections wait in the kernel for their accept.
constexpr int kBacklog = 1024;

int ListeningSocket(const addrinfo& ai, int port, std::string& reason) {
    int fd = socket(ai.ai_family, ai.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai.ai_protocol);
    if (fd < 0) return reason = std::strerror(errno), -1;
    int on = 1;
    // A restarted server takes its port back from connections of the last
    // one that are still closing; never a port another socket listens on.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Inherited by every accepted connection: a reply goes out at once.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_storage addr{};
    std::memcpy(&addr, ai.ai_addr, ai.ai_addrlen);
    if (ai.ai_family == AF_INET6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&addr);
        // Only the unspecified address [::] takes IPv4 as well, as "any".
        int v6only = IN6_IS_ADDR_UNSPECIFIED(&in6->sin6_addr) ? 0 : 1;
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only);
        in6->sin6_port = htons(static_cast<uint16_t>(port));
    } else {
        reinterpret_cast<sockaddr_in*>(&addr)->sin_port = htons(static_cast<uint16_t>(port));
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), ai.ai_addrlen) != 0 ||
        listen(fd, kBacklog) != 0) {
        reason = std::strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

int BoundPort(int fd) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
}

}  // namespace

bool ListenOn(const std::string& hostPort, std::vector<int>& fds, int& port, std::string& error) {
    std::string host = wire::HostOf(hostPort);
    port = wire::PortOf(hostPort);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (int rc = getaddrinfo(host.c_str(), "0", &hints, &found); rc != 0) {
        error = "cannot listen on " + hostPort + ": " + gai_strerror(rc);
        return false;
    }
    std::vector<int> made;
    std::string reason;
    for (addrinfo* ai = found; ai && reason.empty(); ai = ai->ai_next) {
        int fd = ListeningSocket(*ai, port, reason);
        if (fd < 0) break;
        made.push_back(fd);
        if (port == 0) port = BoundPort(fd);  // the other addresses take the same one
    }
    freeaddrinfo(found);
    if (reason.empty() && !made.empty()) {
        fds.insert(fds.end(), made.begin(), made.end());
        return true;
    }
    for (int fd : made) close(fd);
    error = "cannot listen on " + hostPort + ": " + (reason.empty() ? "no address" : reason);
    return false;
}

}  // namespace velmsrv
