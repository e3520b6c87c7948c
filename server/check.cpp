// velmsrv check: asks a server's standard health service whether it serves,
// for scripts and monitoring. Prints "SERVER STATUS" on one line; exit 0
// when it serves, 1 when it says it does not or cannot be asked, 2 when
// the command line does not say which server or how.
#include "server/commands.h"
#include "server/log.h"
#include "wire/health.grpc.pb.h"

#include <grpcpp/grpcpp.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmsrv {
namespace {

// Bounds the whole call, connecting included, so a monitoring script does not hang on a silent
// server.
constexpr auto kCheckTime = std::chrono::seconds(5);

// Where to ask and how: from HOST:PORT, grpc://HOST:PORT or
// grpcs://HOST:PORT (TLS).
struct Target {
    std::string hostPort;  // for gRPC: "localhost:7311", "[::1]:7311"
    bool tls = false;
    bool plainAsked = false;  // grpc:// said so
};

bool ValidPort(std::string_view text) {
    int port = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    return ec == std::errc() && end == text.data() + text.size() && port >= 1 && port <= 65535;
}

// HOST:PORT with a host, an IPv6 address in brackets, and a port of 1 to
// 65535: a missing port is never taken for 443.
bool ValidHostPort(std::string_view text) {
    size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    std::string_view host = text.substr(0, colon);
    bool bracketed = host.front() == '[' && host.back() == ']' && host.size() > 2;
    if (!bracketed && host.find_first_of(":[]/") != std::string_view::npos) return false;
    return ValidPort(text.substr(colon + 1));
}

bool ParseTarget(const std::string& connect, Target& out, std::string& error) {
    std::string_view rest = connect;
    if (rest.starts_with("grpcs://")) {
        out.tls = true;
        rest.remove_prefix(8);
    } else if (rest.starts_with("grpc://")) {
        out.plainAsked = true;
        rest.remove_prefix(7);
    }
    if (!ValidHostPort(rest)) {
        error = "--connect '" + Printable(connect, 200) +
                "' is not HOST:PORT, grpc://HOST:PORT or grpcs://HOST:PORT (a port of 1 to 65535)";
        return false;
    }
    out.hostPort = rest;
    return true;
}

// The whole of a file, or false with the reason.
bool ReadWhole(const std::string& path, std::string& text, std::string& error) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) {
        error = std::strerror(errno);
        if (fd >= 0) close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        error = "not a file";
        return false;
    }
    char buffer[65536];
    ssize_t n = 0;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    if (n < 0) error = std::strerror(errno);
    close(fd);
    return n == 0;
}

// The CA certificates to trust: a readable file that holds PEM ones.
bool ReadCa(const std::string& path, std::string& pem, std::string& error) {
    std::string reason;
    if (!ReadWhole(path, pem, reason)) return error = "--tls-ca " + path + ": " + reason, false;
    if (pem.empty()) return error = "--tls-ca " + path + " is empty", false;
    if (pem.find("-----BEGIN CERTIFICATE-----") == std::string::npos)
        return error = "--tls-ca " + path +
                       " holds no PEM certificate (a line -----BEGIN CERTIFICATE-----)",
               false;
    return true;
}

bool Channel(const Options& o, const Target& target, std::shared_ptr<grpc::Channel>& channel,
             std::string& error) {
    grpc::ChannelArguments args;
    if (!target.tls) {
        channel =
            grpc::CreateCustomChannel(target.hostPort, grpc::InsecureChannelCredentials(), args);
        return true;
    }
    grpc::SslCredentialsOptions ssl;
    if (!o.tlsCa.empty() && !ReadCa(o.tlsCa, ssl.pem_root_certs, error)) return false;
    if (!o.tlsName.empty()) args.SetSslTargetNameOverride(o.tlsName);
    channel = grpc::CreateCustomChannel(target.hostPort, grpc::SslCredentials(ssl), args);
    return true;
}

// The default branch also covers numbers the enum does not name, which protobuf can deliver from a
// newer server.
const char* StatusName(grpc::health::v1::HealthCheckResponse::ServingStatus status) {
    switch (status) {
    case grpc::health::v1::HealthCheckResponse::SERVING: return "SERVING";
    case grpc::health::v1::HealthCheckResponse::NOT_SERVING: return "NOT_SERVING";
    case grpc::health::v1::HealthCheckResponse::SERVICE_UNKNOWN: return "SERVICE_UNKNOWN";
    default: return "UNKNOWN";
    }
}

}  // namespace

int RunCheck(const Options& o) {
    Target target;
    std::string error;
    if (!ParseTarget(o.connect, target, error)) return WrongCommandLine(error);
    bool tlsAsked = o.tls || !o.tlsCa.empty() || !o.tlsName.empty();
    if (target.plainAsked && tlsAsked)
        return WrongCommandLine("--connect grpc://... is plaintext; --tls, --tls-ca and "
                                "--tls-name go with HOST:PORT or grpcs://...");
    target.tls = target.tls || tlsAsked;
    std::shared_ptr<grpc::Channel> channel;
    if (!Channel(o, target, channel, error)) {
        Log(error);
        return 1;
    }
    auto health = grpc::health::v1::Health::NewStub(channel);
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + kCheckTime);
    grpc::health::v1::HealthCheckRequest request;
    grpc::health::v1::HealthCheckResponse response;
    grpc::Status status = health->Check(&context, request, &response);
    if (!status.ok()) {
        Log(o.connect + " could not be asked: " + Printable(status.error_message(), 200));
        return 1;
    }
    std::printf("%s %s\n", o.connect.c_str(), StatusName(response.status()));
    return response.status() == grpc::health::v1::HealthCheckResponse::SERVING ? 0 : 1;
}

}  // namespace velmsrv
