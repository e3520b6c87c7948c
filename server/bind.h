// Listening sockets on every address of HOST:PORT, shared by velmsrv's gRPC
// listener and its /metrics. Their port is never shared with another
// socket (no SO_REUSEPORT): a second server on a port in use fails at its
// start instead of splitting the clients between two processes.
#ifndef SERVER_BIND_H
#define SERVER_BIND_H

#include <string>
#include <vector>

namespace velmsrv {

// Binds and listens (non-blocking, close-on-exec) on every address of
// hostPort: a name may have several, an IPv6 address is given in brackets,
// and port 0 takes one free port for all of them, which port then holds.
// False, with the reason the system gave ("cannot listen on H:P: Address
// already in use") and no socket left open, when one of them cannot be.
bool ListenOn(const std::string& hostPort, std::vector<int>& fds, int& port, std::string& error);

}  // namespace velmsrv

#endif
