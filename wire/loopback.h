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

// The port of HOST:PORT as a number: 0 to 65535 in decimal digits (0 asks
// for any free one), else -1.
inline int PortOf(const std::string& hostPort) {
    size_t colon = hostPort.rfind(':');
    if (colon == std::string::npos) return -1;
    std::string digits = hostPort.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    int port = std::stoi(digits);
    return port <= 65535 ? port : -1;
}

// The host of HOST:PORT ("[::1]:7311" -> "::1"); empty when there is no
// port or it is not one of PortOf's.
inline std::string HostOf(const std::string& hostPort) {
    size_t colon = hostPort.rfind(':');
    if (colon == std::string::npos || PortOf(hostPort) < 0) return "";
    std::string host = hostPort.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    return host;
}

}  // namespace wire

#endif
