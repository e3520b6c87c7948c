// A small HTTP/1.1 server of one path, for velmsrv's /metrics: one thread
// of its own, non-blocking sockets on IPv4 or IPv6, one request per
// connection. Whoever can reach it may be hostile, so a connection gets a
// bounded head, a time to send it, and a place among a bounded number: a
// client that dawdles, sends garbage or opens many connections ties up
// neither this thread nor the rest of velmsrv.
#ifndef SERVER_HTTPSERVER_H
#define SERVER_HTTPSERVER_H

#include <chrono>
#include <functional>
#include <list>
#include <string>
#include <thread>
#include <vector>

namespace velmsrv {

class HttpServer {
public:
    // The limits of a connection.
    struct Limits {
        size_t maxHead = 8192;                      // the request line and header lines, in bytes
        std::chrono::milliseconds headTime{5000};   // from accept to the end of the head
        std::chrono::milliseconds sendTime{10000};  // to send the answer
        int maxConnections = 16;                    // beyond it, the oldest connection is closed
        // After the answer, what the client still sends is read and dropped
        // for this long before the close, so that the close does not reset
        // the connection before the client has read the answer.
        std::chrono::milliseconds closeTime{1000};
    };
    using Clock = std::chrono::steady_clock;

    // Answers GET and HEAD of path with what body gives, called on the
    // server's thread for each request; contentType is the body's.
    HttpServer(std::string path, std::string contentType, std::function<std::string()> body,
               Limits limits);
    HttpServer(std::string path, std::string contentType, std::function<std::string()> body)
        : HttpServer(std::move(path), std::move(contentType), std::move(body), Limits()) {}
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // As ListenOn; port() is the port it listens on.
    bool Listen(const std::string& hostPort, std::string& error);
    int port() const { return port_; }

    void Start();
    void Stop();  // closes every connection and the listening sockets

private:
    enum class Phase { Reading, Sending, Closing };
    struct Connection {
        int fd = -1;
        Phase phase = Phase::Reading;
        std::string received, answer;
        size_t sent = 0;
        Clock::time_point until;
    };

    void Loop();
    int Timeout() const;
    void Accept(int listenFd);
    bool Read(Connection& c);  // false: the connection is to be closed
    void Answer(Connection& c, int status, bool bodyless);
    bool Send(Connection& c);
    void Close(std::list<Connection>::iterator c);
    void Expire();

    std::string path_, contentType_;
    std::function<std::string()> body_;
    Limits limits_;
    std::vector<int> listenFds_;
    int port_ = 0;
    int wake_[2] = {-1, -1};
    Clock::time_point acceptAgain_{};    // after the process ran out of descriptors
    std::list<Connection> connections_;  // oldest first
    std::thread thread_;
};

}  // namespace velmsrv

#endif
