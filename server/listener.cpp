#include "server/listener.h"

#include "server/bind.h"
#include "server/log.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmsrv {
namespace {

// At the bound, the connections still open are counted again at most this
// often; a connection that arrives in between is refused.
constexpr auto kRecountEvery = std::chrono::milliseconds(200);

ino_t InodeOf(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 ? st.st_ino : 0;
}

}  // namespace

Listener::~Listener() { Stop(); }

bool Listener::Listen(const std::string& hostPort, std::string& error) {
    return ListenOn(hostPort, fds_, port_, error);
}

void Listener::Bound(int maxConnections, int reserve) {
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    long room = static_cast<long>(std::min<rlim_t>(files.rlim_cur, 1 << 30)) - reserve;
    max_ = static_cast<int>(std::max(1L, std::min<long>(maxConnections, room)));
}

void Listener::Start(std::unique_ptr<grpc::experimental::ExternalConnectionAcceptor> acceptor) {
    acceptor_ = std::move(acceptor);
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
    spare_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
    thread_ = std::thread([this] { Loop(); });
}

void Listener::Stop() {
    if (thread_.joinable()) {
        char byte = 0;
        ssize_t ignored = write(wake_[1], &byte, 1);
        (void)ignored;
        thread_.join();
    }
    for (int& fd : wake_)
        if (fd >= 0) close(fd), fd = -1;
    if (spare_ >= 0) close(spare_), spare_ = -1;
    for (int fd : fds_) close(fd);
    fds_.clear();
}

void Listener::Loop() {
    std::vector<pollfd> polled;
    for (int fd : fds_) polled.push_back({fd, POLLIN, 0});
    polled.push_back({wake_[0], POLLIN, 0});
    for (;;) {
        if (poll(polled.data(), polled.size(), -1) < 0 && errno != EINTR) return;
        if (polled.back().revents) return;
        for (size_t i = 0; i + 1 < polled.size(); ++i)
            if (polled[i].revents & POLLIN) Accept(polled[i].fd);
    }
}

// The connections given to gRPC that are still open: those of their
// sockets that are still among this process's descriptors. gRPC says
// nothing when it closes one.
size_t Listener::OpenConnections() {
    std::unordered_set<ino_t> open;
    if (DIR* dir = opendir("/proc/self/fd")) {
        char link[64];
        while (dirent* entry = readdir(dir)) {
            std::string path = std::string("/proc/self/fd/") + entry->d_name;
            ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
            if (n <= 0) continue;
            link[n] = '\0';
            unsigned long inode = 0;
            if (std::sscanf(link, "socket:[%lu]", &inode) == 1 && handed_.count(inode))
                open.insert(inode);
        }
        closedir(dir);
    }
    handed_.swap(open);
    counted_ = std::chrono::steady_clock::now();
    return handed_.size();
}

void Listener::Accept(int listenFd) {
    for (int i = 0; i < 64; ++i) {  // then the other sockets get their turn
        bool full = handed_.size() >= static_cast<size_t>(max_);
        if (full && std::chrono::steady_clock::now() - counted_ >= kRecountEvery)
            full = OpenConnections() >= static_cast<size_t>(max_);
        if (full)
            return Refuse(listenFd, std::to_string(max_) +
                                        " are open, as many as --max-connections and the "
                                        "open-file limit allow");
        int fd = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE)
                return Refuse(listenFd, "the process has no descriptor left (" +
                                            std::to_string(handed_.size()) + " connections)");
            return;  // none waiting, or one that went away before its accept
        }
        if (refusing_) LogRepeating("accepting connections again");
        refusing_ = false;
        handed_.insert(InodeOf(fd));
        grpc::experimental::ExternalConnectionAcceptor::NewConnectionParameters p;
        p.listener_fd = listenFd;
        p.fd = fd;
        acceptor_->HandleNewConnection(&p);
    }
}

// Takes the waiting connection and closes it at once, on the descriptor
// kept spare for this, so that it does not wait in the kernel's queue (and
// the accept loop does not spin on it). Said once until one is accepted
// again, and its repeats counted rather than written.
void Listener::Refuse(int listenFd, const std::string& why) {
    if (!refusing_) LogRepeating("refusing new connections: " + why);
    refusing_ = true;
    if (spare_ >= 0) close(spare_);
    int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) close(fd);
    spare_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
}

}  // namespace velmsrv
