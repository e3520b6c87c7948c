// Which hosts are this machine's loopback: a password may cross only
// loopback in clear, so both ends of the wire ask the same question.
#ifndef WIRE_LOOPBACK_H
#define WIRE_LOOPBACK_H

#include <string>

namespace wire {

// host is a name or an address, an IPv6 one possibly in brackets.
inline bool IsLoopbackHost(std::string host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (host == "localhost" || host == "::1") return true;
    return host.starts_with("127.") && host.find_first_not_of("0123456789.") == std::string::npos;
}

// The host of HOST:PORT ("[::1]:7311" -> "::1"); empty when there is no port.
inline std::string HostOf(const std::string& hostPort) {
    size_t colon = hostPort.rfind(':');
    if (colon == std::string::npos) return "";
    std::string host = hostPort.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    return host;
}

}  // namespace wire

#endif
