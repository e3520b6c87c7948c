// Reading a velmsrv's /metrics as Prometheus does: one HTTP GET on
// loopback (IPv4 or IPv6), and the value of one series in the text it gets.
#ifndef TESTS_SUPPORT_SCRAPE_H
#define TESTS_SUPPORT_SCRAPE_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <regex>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace testsrv {

// A connection to a numeric address (IPv4, or IPv6 without brackets) and
// port whose reads give up after 10 s, so that a server that never answers
// fails the test instead of hanging it; -1 when it cannot connect.
inline int ConnectTo(const std::string& host, int port) {
    sockaddr_storage addr{};
    socklen_t len = 0;
    auto* in4 = reinterpret_cast<sockaddr_in*>(&addr);
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&addr);
    if (inet_pton(AF_INET, host.c_str(), &in4->sin_addr) == 1) {
        in4->sin_family = AF_INET;
        in4->sin_port = htons(static_cast<uint16_t>(port));
        len = sizeof *in4;
    } else if (inet_pton(AF_INET6, host.c_str(), &in6->sin6_addr) == 1) {
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(static_cast<uint16_t>(port));
        len = sizeof *in6;
    } else {
        return -1;
    }
    int fd = socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval patience{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Everything the server sends on fd until it closes (or falls silent for
// 10 s).
inline std::string ReadToEnd(int fd) {
    std::string response;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) response.append(buffer, n);
    return response;
}

// request sent on a new connection to host and port; the whole response,
// or "" when none came.
inline std::string Exchange(const std::string& host, int port, const std::string& request) {
    int fd = ConnectTo(host, port);
    if (fd < 0) return "";
    std::string response;
    if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size()))
        response = ReadToEnd(fd);
    close(fd);
    return response;
}

// GET path from host (127.0.0.1 unless given) and port; the body, or ""
// when none came.
inline std::string HttpGet(int port, const std::string& path,
                           const std::string& host = "127.0.0.1") {
    std::string response =
        Exchange(host, port, "GET " + path + " HTTP/1.0\r\nHost: " + host + "\r\n\r\n");
    size_t body = response.find("\r\n\r\n");
    return body == std::string::npos ? "" : response.substr(body + 4);
}

// The port of /metrics that a velmsrv's log names (on 127.0.0.1, or on
// [::1] when v6); 0 when it names none.
inline int MetricsPort(const std::string& log, bool v6 = false) {
    std::smatch m;
    std::regex named(v6 ? "metrics on http://\\[::1\\]:([0-9]+)/metrics"
                        : "metrics on http://127\\.0\\.0\\.1:([0-9]+)/metrics");
    if (!std::regex_search(log, m, named)) return 0;
    return std::stoi(m[1]);
}

// /metrics of the server whose log names its port, with a newline before
// its first line so that every series follows one.
inline std::string Scrape(const std::string& log, bool v6 = false) {
    return "\n" + HttpGet(MetricsPort(log, v6), "/metrics", v6 ? "::1" : "127.0.0.1");
}

// The value of one series in a scrape, or -1 when it is not there.
inline double Sample(const std::string& text, const std::string& series) {
    size_t at = text.find("\n" + series + " ");
    if (at == std::string::npos) return -1;
    return std::stod(text.substr(at + series.size() + 2));
}

}  // namespace testsrv

#endif
