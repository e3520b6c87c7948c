// velmsrv's own listening sockets. It binds and accepts the connections
// itself and hands each to gRPC, because the gRPC of Debian 12 (1.51) has
// no bound on the connections it accepts: every idle TCP connection holds
// a descriptor, and once the process has none left the store cannot open
// its files. Here a connection is refused at accept while as many as the
// bound allows are open, so that the descriptors kept for the store stay
// free. Its sockets never share their port (no SO_REUSEPORT): a second
// server on a port in use fails at its start instead of splitting the
// clients between two stores.
#ifndef SERVER_LISTENER_H
#define SERVER_LISTENER_H

#include <grpcpp/server_builder.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include <sys/types.h>

namespace velmsrv {

class Listener {
public:
    Listener() = default;
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Binds and listens on every address of hostPort (a name may have
    // several; port 0: one free port for all of them). False, with the
    // reason the system gave ("cannot listen on H:P: Address already in
    // use"), when one of them cannot be.
    bool Listen(const std::string& hostPort, std::string& error);
    int port() const { return port_; }

    // The number of connections that may be open at once: maxConnections,
    // or fewer when the process's descriptor limit leaves room for fewer
    // beside reserve descriptors kept for everything else.
    void Bound(int maxConnections, int reserve);
    int maxConnections() const { return max_; }

    // Accepts on its own thread and hands each connection to acceptor,
    // until Stop, which also closes the sockets: a client that connects
    // after it is refused at once rather than left waiting in a queue that
    // nobody takes from.
    void Start(std::unique_ptr<grpc::experimental::ExternalConnectionAcceptor> acceptor);
    void Stop();

private:
    void Loop();
    void Accept(int listenFd);
    void Refuse(int listenFd, const std::string& why);
    size_t OpenConnections();

    std::vector<int> fds_;
    int port_ = 0;
    int max_ = 0;
    int wake_[2] = {-1, -1};
    int spare_ = -1;  // given up to accept a connection only to close it
    bool refusing_ = false;
    std::chrono::steady_clock::time_point counted_{};
    std::unordered_set<ino_t> handed_;  // the sockets given to gRPC, by inode
    std::unique_ptr<grpc::experimental::ExternalConnectionAcceptor> acceptor_;
    std::thread thread_;
};

}  // namespace velmsrv

#endif
