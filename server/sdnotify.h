// Tells the service manager how the server stands (READY=1, STOPPING=1), as
// a unit of Type=notify expects: a datagram to the socket named by
// NOTIFY_SOCKET. Without that variable (not started by systemd) it does
// nothing.
#ifndef SERVER_SDNOTIFY_H
#define SERVER_SDNOTIFY_H

#include <string>

namespace velmsrv {

// Sends state ("READY=1\nSTATUS=…"); false when a socket was named and the
// message could not be sent (the reason is logged).
bool NotifyServiceManager(const std::string& state);

}  // namespace velmsrv

#endif
