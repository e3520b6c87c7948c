#include "server/httpserver.h"

#include "server/bind.h"
#include "server/httphead.h"
#include "server/log.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmsrv {
namespace {

// While the process has no descriptor left, accepting waits this long
// before it tries again, instead of spinning on a connection it cannot take.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);
// Connections taken from the kernel's queue in one turn, before the
// connections already open get theirs.
constexpr int kAcceptsPerTurn = 16;

}  // namespace

HttpServer::HttpServer(std::string path, std::string contentType, std::function<std::string()> body,
                       Limits limits)
    : path_(std::move(path)), contentType_(std::move(contentType)), body_(std::move(body)),
      limits_(limits) {}

HttpServer::~HttpServer() { Stop(); }

bool HttpServer::Listen(const std::string& hostPort, std::string& error) {
    return ListenOn(hostPort, listenFds_, port_, error);
}

void HttpServer::Start() {
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return Log("metrics: no pipe to stop by");
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "velmsrv-http");
        Loop();
    });
}

void HttpServer::Stop() {
    if (thread_.joinable()) {
        char byte = 0;
        ssize_t ignored = write(wake_[1], &byte, 1);
        (void)ignored;
        thread_.join();
    }
    while (!connections_.empty()) Close(connections_.begin());
    for (int& fd : wake_)
        if (fd >= 0) close(fd), fd = -1;
    for (int fd : listenFds_) close(fd);
    listenFds_.clear();
}

void HttpServer::Loop() {
    std::vector<pollfd> polled;
    for (;;) {
        polled.clear();
        polled.push_back({wake_[0], POLLIN, 0});
        short accepting = Clock::now() >= acceptAgain_ ? POLLIN : 0;
        for (int fd : listenFds_) polled.push_back({fd, accepting, 0});
        for (const Connection& c : connections_)
            polled.push_back(
                {c.fd, static_cast<short>(c.phase == Phase::Sending ? POLLOUT : POLLIN), 0});
        if (poll(polled.data(), polled.size(), Timeout()) < 0 && errno != EINTR) return;
        if (polled.front().revents) return;
        size_t at = 1 + listenFds_.size();
        for (auto c = connections_.begin(); c != connections_.end(); ++at) {
            auto next = std::next(c);
            bool keep = true;
            if (polled[at].revents) keep = c->phase == Phase::Sending ? Send(*c) : Read(*c);
            if (!keep) Close(c);
            c = next;
        }
        Expire();
        for (size_t i = 0; i < listenFds_.size(); ++i)
            if (polled[1 + i].revents & POLLIN) Accept(listenFds_[i]);
    }
}

// Until the first connection's time is up, or accepting may start again.
int HttpServer::Timeout() const {
    auto now = Clock::now();
    auto until = Clock::time_point::max();
    for (const Connection& c : connections_) until = std::min(until, c.until);
    if (acceptAgain_ > now) until = std::min(until, acceptAgain_);
    if (until == Clock::time_point::max()) return -1;
    if (until <= now) return 0;
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
    return static_cast<int>(std::min<long long>(ms, 60000));
}

// A connection beyond the bound pushes out the oldest: a client holding
// connections open cannot keep a scrape out, since a scrape's head comes
// whole in its first packet and is answered at once.
void HttpServer::Accept(int listenFd) {
    for (int i = 0; i < kAcceptsPerTurn; ++i) {
        int fd = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE) {
                LogRepeating("metrics: cannot accept a connection: the process has no descriptor "
                             "left");
                acceptAgain_ = Clock::now() + kAcceptPause;
            }
            return;  // none waiting, or one that went away before its accept
        }
        if (connections_.size() >= static_cast<size_t>(std::max(1, limits_.maxConnections)))
            Close(connections_.begin());
        Connection& c = connections_.emplace_back();
        c.fd = fd;
        c.until = Clock::now() + limits_.headTime;
    }
}

bool HttpServer::Read(Connection& c) {
    char buffer[4096];
    ssize_t n = recv(c.fd, buffer, sizeof buffer, 0);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    if (n == 0) return false;  // the client has gone, or has read the answer and closed
    if (c.phase == Phase::Closing) return true;
    // One byte beyond the longest head is enough to know it is too long.
    size_t room = limits_.maxHead + 1 - std::min(c.received.size(), limits_.maxHead + 1);
    c.received.append(buffer, std::min(static_cast<size_t>(n), room));
    HeadVerdict verdict = JudgeHead(c.received, path_, limits_.maxHead);
    if (verdict.status == 0) return true;
    Answer(c, verdict.status, verdict.bodyless);
    return Send(c);
}

void HttpServer::Answer(Connection& c, int status, bool bodyless) {
    std::string body = status == 200 ? body_() : std::string(ReasonPhrase(status)) + "\n";
    const std::string& type = status == 200 ? contentType_ : "text/plain; charset=utf-8";
    c.answer = "HTTP/1.1 " + std::to_string(status) + " " + ReasonPhrase(status) +
               "\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\n" + (status == 405 ? "Allow: GET, HEAD\r\n" : "") + "Connection: close\r\n\r\n";
    if (!bodyless) c.answer += body;
    c.received = std::string();
    c.phase = Phase::Sending;
    c.until = Clock::now() + limits_.sendTime;
}

bool HttpServer::Send(Connection& c) {
    while (c.sent < c.answer.size()) {
        ssize_t n = send(c.fd, c.answer.data() + c.sent, c.answer.size() - c.sent, MSG_NOSIGNAL);
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        c.sent += static_cast<size_t>(n);
    }
    shutdown(c.fd, SHUT_WR);
    c.answer = std::string();
    c.phase = Phase::Closing;
    c.until = Clock::now() + limits_.closeTime;
    return true;
}

void HttpServer::Close(std::list<Connection>::iterator c) {
    close(c->fd);
    connections_.erase(c);
}

// A head not whole in its time is answered 408; an answer not taken in its
// time, or a close not seen, ends the connection.
void HttpServer::Expire() {
    auto now = Clock::now();
    for (auto c = connections_.begin(); c != connections_.end();) {
        auto next = std::next(c);
        if (c->until <= now) {
            bool keep = c->phase == Phase::Reading;
            if (keep) {
                Answer(*c, 408, false);
                keep = Send(*c);
            }
            if (!keep) Close(c);
        }
        c = next;
    }
}

}  // namespace velmsrv
