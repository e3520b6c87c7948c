/*
 * Each call builds the address, sends state as one datagram on a socket of its own and closes it,
 * so nothing is kept between calls.
 */
#include "server/sdnotify.h"

#include "server/log.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace velmsrv {
namespace {

// The address of NOTIFY_SOCKET: a path, or an abstract name written "@name".
bool Address(const char* name, sockaddr_un& address, socklen_t& length) {
    size_t size = std::strlen(name);
    // A name filling sun_path is refused, so a path keeps its terminating zero: with 108 bytes,
    // 107 is the longest.
    if ((name[0] != '/' && name[0] != '@') || size >= sizeof(address.sun_path)) return false;
    address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name, size);
    if (name[0] == '@') address.sun_path[0] = '\0';
    // In an abstract name every counted byte matters, so the length stops at the name's end:
    // "@velm" gives the offset of sun_path plus 5, not the whole structure.
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + size);
    return true;
}

}  // namespace

bool NotifyServiceManager(const std::string& state) {
    const char* name = std::getenv("NOTIFY_SOCKET");
    if (!name || !*name) return true;
    sockaddr_un address;
    socklen_t length = 0;
    if (!Address(name, address, length)) {
        Log(std::string("NOTIFY_SOCKET '") + name + "' is not a socket address");
        return false;
    }
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        Log(std::string("the service manager could not be told: ") + std::strerror(errno));
        return false;
    }
    ssize_t sent = sendto(fd, state.data(), state.size(), MSG_NOSIGNAL,
                          reinterpret_cast<const sockaddr*>(&address), length);
    // Kept before close, which may overwrite errno.
    int error = errno;
    close(fd);
    if (sent == static_cast<ssize_t>(state.size())) return true;
    Log(std::string("the service manager could not be told: ") + std::strerror(error));
    return false;
}

}  // namespace velmsrv
