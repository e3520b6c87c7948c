// A TCP relay on loopback between the library and a real velmsrv, that
// injects the faults a network makes: a reply lost after the server has
// done the work, a connection cut in the middle of a request, a delay.
//
// A request is the first piece the client sends that is larger than any
// of HTTP/2's own small frames (pings, settings, window updates): a call's
// message alone, with its 131-byte communication area, is bigger.
#ifndef TESTS_SUPPORT_RELAY_H
#define TESTS_SUPPORT_RELAY_H

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testrelay {

class Relay {
public:
    // Listens on a free loopback port and passes every connection on to
    // 127.0.0.1:targetPort, from source when it is given: another loopback
    // address (127.0.0.2, say), so that the server sees another peer.
    explicit Relay(int targetPort, const std::string& source = "");
    ~Relay();  // closes every connection

    int port() const { return port_; }
    std::string Endpoint() const { return "grpc://127.0.0.1:" + std::to_string(port_); }
    void Retarget(int targetPort) { target_ = targetPort; }

    // The next n requests reach the server whole, but nothing the server
    // sends back on their connection after them reaches the client; after
    // cutAfter both sides of that connection are closed.
    void DropReplies(int n, std::chrono::milliseconds cutAfter = std::chrono::milliseconds(200));
    // The next n requests are cut in their middle: half of the piece goes
    // on, then both sides of the connection are closed.
    void CutRequests(int n);
    // Every piece, either way, waits this long before it is passed on.
    void Delay(std::chrono::milliseconds delay) { delayMs_ = static_cast<int>(delay.count()); }
    // Closes every connection now (new ones are still taken).
    void CutAll();

    // Requests seen, and those whose replies were dropped or that were cut.
    int requests() const { return requests_; }
    int dropped() const { return dropped_; }
    int cut() const { return cut_; }

    struct Link;

private:
    void Accept();
    void Pump(std::shared_ptr<Link> link, bool fromClient);
    bool TakeArmed(std::atomic<int>& armed);

    int listener_ = -1;
    int port_ = 0;
    const std::string source_;
    std::atomic<int> target_;
    std::atomic<int> dropArmed_{0};
    std::atomic<int> cutArmed_{0};
    std::atomic<int> cutAfterMs_{200};
    std::atomic<int> delayMs_{0};
    std::atomic<int> requests_{0};
    std::atomic<int> dropped_{0};
    std::atomic<int> cut_{0};
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<std::shared_ptr<Link>> links_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

}  // namespace testrelay

#endif
