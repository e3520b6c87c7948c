// Reading a velmsrv's /metrics as Prometheus does: one HTTP GET on
// loopback, and the value of one series in the text it gets.
#ifndef TESTS_SUPPORT_SCRAPE_H
#define TESTS_SUPPORT_SCRAPE_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <regex>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace testsrv {

// GET path from 127.0.0.1:port; the body, or "" when none came.
inline std::string HttpGet(int port, const std::string& path) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string response;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) response.append(buffer, n);
        }
    }
    close(fd);
    size_t body = response.find("\r\n\r\n");
    return body == std::string::npos ? "" : response.substr(body + 4);
}

// The port of /metrics that a velmsrv's log names; 0 when it names none.
inline int MetricsPort(const std::string& log) {
    std::smatch m;
    if (!std::regex_search(log, m,
                           std::regex("metrics on http://127\\.0\\.0\\.1:([0-9]+)/metrics")))
        return 0;
    return std::stoi(m[1]);
}

// /metrics of the server whose log names its port, with a newline before
// its first line so that every series follows one.
inline std::string Scrape(const std::string& log) {
    return "\n" + HttpGet(MetricsPort(log), "/metrics");
}

// The value of one series in a scrape, or -1 when it is not there.
inline double Sample(const std::string& text, const std::string& series) {
    size_t at = text.find("\n" + series + " ");
    if (at == std::string::npos) return -1;
    return std::stod(text.substr(at + series.size() + 2));
}

}  // namespace testsrv

#endif
