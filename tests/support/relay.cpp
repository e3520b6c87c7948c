/*
 * Passes TCP bytes between clients and a server on loopback, with faults injected on the way. One
 * thread accepts; each accepted connection gets its own connection to the target and two pump
 * threads, one per direction, which share a Link. Tests arm faults through atomic counters, and
 * the pump that reads from the client uses them up as pieces of request size arrive. The mutex
 * guards the lists of links and threads, which the acceptor, the pumps and the destructor all
 * touch.
 */
#include "tests/support/relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace testrelay {
namespace {

// Larger than any frame HTTP/2 sends of its own accord; smaller than a call.
constexpr ssize_t kRequestBytes = 150;

int ListenOnLoopback(int& port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("relay: no socket");
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port in addr is still 0 here, so the kernel picks a free one, and getsockname reads it
    // back.
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 64) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close(fd);
        throw std::runtime_error("relay: cannot listen on loopback");
    }
    port = ntohs(addr.sin_port);
    return fd;
}

// From source when one is given (another loopback address, which the
// server then sees as the peer).
int ConnectTo(int port, const std::string& source) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (!source.empty()) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        if (inet_pton(AF_INET, source.c_str(), &from.sin_addr) != 1 ||
            bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
            close(fd);
            return -1;
        }
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// One send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into a
// false result instead of a SIGPIPE that would end the test process.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

struct Relay::Link {
    int client = -1;
    int server = -1;
    std::atomic<bool> dropping{false};  // what the server sends is thrown away
    std::atomic<int> open{2};           // pumps still running
    // Only shuts the sockets down, which wakes a pump blocked in recv. The descriptors stay open
    // until the last holder of the Link lets go, so their numbers cannot be reused under a running
    // thread.
    void Cut() {
        shutdown(client, SHUT_RDWR);
        shutdown(server, SHUT_RDWR);
    }
    ~Link() {
        close(client);
        close(server);
    }
};

Relay::Relay(int targetPort, const std::string& source) : source_(source), target_(targetPort) {
    listener_ = ListenOnLoopback(port_);
    acceptor_ = std::thread([this] { Accept(); });
}

Relay::~Relay() {
    stopping_ = true;
    // Wakes the acceptor from accept4; once it is joined, no new links can appear behind CutAll.
    shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    CutAll();
    std::vector<std::thread> threads;
    {
        // The threads are joined outside the lock, because a pump that ends needs the mutex to
        // remove its link.
        std::lock_guard lock(mutex_);
        threads.swap(threads_);
    }
    for (std::thread& t : threads) t.join();
    close(listener_);
}

void Relay::DropReplies(int n, std::chrono::milliseconds cutAfter) {
    // Stored before the counter, so that a pump that takes a drop finds its delay already set.
    cutAfterMs_ = static_cast<int>(cutAfter.count());
    dropArmed_ = n;
}

void Relay::CutRequests(int n) { cutArmed_ = n; }

void Relay::CutAll() {
    std::lock_guard lock(mutex_);
    for (auto& link : links_) link->Cut();
}

// Takes one armed fault, if any is left. With 1 armed and two pumps competing, one swaps 1 for 0;
// the other's exchange fails, reloads n as 0 and returns false.
bool Relay::TakeArmed(std::atomic<int>& armed) {
    int n = armed;
    while (n > 0)
        if (armed.compare_exchange_weak(n, n - 1)) return true;
    return false;
}

void Relay::Accept() {
    while (!stopping_) {
        int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (stopping_) return;
            continue;
        }
        int one = 1;
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        int server = ConnectTo(target_, source_);
        if (server < 0) {  // the server is away: so is the relay, as the client sees it
            close(client);
            continue;
        }
        auto link = std::make_shared<Link>();
        link->client = client;
        link->server = server;
        std::lock_guard lock(mutex_);
        links_.push_back(link);
        threads_.emplace_back([this, link] { Pump(link, true); });
        threads_.emplace_back([this, link] { Pump(link, false); });
    }
}

void Relay::Pump(std::shared_ptr<Link> link, bool fromClient) {
    int from = fromClient ? link->client : link->server;
    int to = fromClient ? link->server : link->client;
    char buffer[65536];
    for (;;) {
        ssize_t n = recv(from, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        if (int ms = delayMs_; ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        // Goes on reading, so the server's sends do not stall and its close is still noticed.
        if (!fromClient && link->dropping) continue;
        if (fromClient && n > kRequestBytes) {
            ++requests_;
            if (TakeArmed(cutArmed_)) {
                ++cut_;
                // A piece of 301 bytes passes on 150.
                WriteAll(to, buffer, static_cast<size_t>(n / 2));
                break;
            }
            if (TakeArmed(dropArmed_)) {
                ++dropped_;
                // Set before the request is forwarded below, so its reply cannot slip through.
                link->dropping = true;
                std::lock_guard lock(mutex_);
                threads_.emplace_back([link, ms = cutAfterMs_.load()] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                    link->Cut();
                });
            }
        }
        if (!WriteAll(to, buffer, static_cast<size_t>(n))) break;
    }
    link->Cut();
    if (--link->open == 0) {
        std::lock_guard lock(mutex_);
        std::erase(links_, link);
    }
}

}  // namespace testrelay
