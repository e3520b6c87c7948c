// Real velmsrv processes for the tests: a store made with velmsrv's own
// commands, a server on a free loopback port, certificates made with
// openssl at test time.
#ifndef TESTS_SUPPORT_VELMSRVPROC_H
#define TESTS_SUPPORT_VELMSRVPROC_H

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsrv {

inline constexpr const char* kUserid = "OPER1";
inline constexpr const char* kPassword = "SECRETPW";

// The velmsrv program of this build.
std::string VelmsrvPath();

// Runs velmsrv with args to its end, input on its standard input; returns
// its exit status (-1 when it did not exit) with its standard output and
// error in output.
int RunVelmsrv(const std::vector<std::string>& args, const std::string& input, std::string& output);
// The same without input, its standard output in out and its standard
// error in err.
int RunVelmsrvApart(const std::vector<std::string>& args, std::string& out, std::string& err);

struct Certificates {
    std::string caFile, certFile, keyFile;
};

// A CA and a server certificate it signs for host (and 127.0.0.1), in dir.
bool MakeCertificates(const std::string& dir, const std::string& host, Certificates& out);

// A resource limit set in a server's process before velmsrv starts.
struct Limit {
    int resource;  // RLIMIT_...
    unsigned long soft, hard;
};

// One velmsrv serve on a store of its own (or on the store named, whose
// tables are there already) with the sample customers and the user
// kUserid/kPassword.
class Server {
public:
    enum class Wire { Plain, Tls };
    // certHost: the host name the certificate is made for (TLS only).
    explicit Server(Wire wire = Wire::Plain, const std::string& certHost = "localhost",
                    const std::string& store = "");
    ~Server();  // a server still running is killed

    // Starts serve on port (0: a free one) and waits until it listens; its
    // working folder is dir, where a core file would go.
    bool Start(int port = 0, const std::vector<std::string>& extra = {});
    // Sends sig; Wait returns the exit status (or 128 + signal).
    void Signal(int sig);
    int Wait();
    // SIGSTOP, returning once every thread of the server has stopped: the
    // signal only asks, and a thread on another processor may still answer
    // a request for a moment after it is sent. False when it did not stop.
    bool Stop();

    // grpc://127.0.0.1:PORT, or grpcs://localhost:PORT for TLS.
    std::string Endpoint() const;
    std::string Log() const;  // everything velmsrv wrote on standard error
    std::string StoreUrl() const { return storeUrl_; }
    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    std::string dir, storePath, logPath;
    Certificates certs;
    int port = 0;
    // Start names no --store: the server takes it from VELMSRV_STORE.
    bool storeFromEnvironment = false;
    // Put before velmsrv's own command line: a test host's
    // "ip netns exec NS", say, with --listen on that host's address in the
    // extra arguments.
    std::vector<std::string> launcher;
    std::vector<Limit> limits;  // for the next Start
    bool dumpedCore = false;    // by the process Wait saw end

private:
    Wire wire_;
    std::string storeUrl_;
    pid_t pid_ = -1;
};

// The transports that the shared cases run on.
enum class Transport { Embedded, Grpc, Grpcs };
const char* TransportName(Transport transport);

// For INSTANTIATE_TEST_SUITE_P: every transport, and each one's test name.
inline constexpr Transport kTransports[] = {Transport::Embedded, Transport::Grpc, Transport::Grpcs};
struct TransportParamName {
    template <class Info> std::string operator()(const Info& info) const {
        return TransportName(info.param);
    }
};

// Points the library at transport: for the network ones, starts a server
// (on store when one is named; null when it does not start; the reason is
// in its log) and sets PELMIC_SERVER and PELMIC_TLS_CA; for the embedded
// one, clears them.
std::unique_ptr<Server> UseTransport(Transport transport, const std::string& store = "");

}  // namespace testsrv

#endif
