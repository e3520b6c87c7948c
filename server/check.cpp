// velmsrv check: asks a server's standard health service whether it serves,
// for scripts and monitoring. Exit 0 when it does, 1 when it says it does
// not or cannot be asked.
#include "server/commands.h"
#include "server/log.h"
#include "wire/health.grpc.pb.h"

#include <grpcpp/grpcpp.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace velmsrv {
namespace {

// Bounds the whole call, connecting included, so a monitoring script does not hang on a silent
// server.
constexpr auto kCheckTime = std::chrono::seconds(5);

// Naming a CA file is enough to ask for TLS, even without the tls option. With TLS but no CA file,
// the root certificates stay empty and gRPC uses its default roots.
bool ChannelCredentials(const Options& o, std::shared_ptr<grpc::ChannelCredentials>& creds,
                        std::string& error) {
    if (!o.tls && o.tlsCa.empty()) {
        creds = grpc::InsecureChannelCredentials();
        return true;
    }
    grpc::SslCredentialsOptions ssl;
    if (!o.tlsCa.empty()) {
        std::ifstream in(o.tlsCa, std::ios::binary);
        std::ostringstream text;
        if (in) text << in.rdbuf();
        // A CA file that cannot be opened ends the command; going on would check the server
        // against the default roots instead of the ones asked for.
        if (!in) {
            error = o.tlsCa + " could not be read";
            return false;
        }
        ssl.pem_root_certs = text.str();
    }
    creds = grpc::SslCredentials(ssl);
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
    std::shared_ptr<grpc::ChannelCredentials> creds;
    std::string error;
    if (!ChannelCredentials(o, creds, error)) {
        Log(error);
        return 1;
    }
    auto health = grpc::health::v1::Health::NewStub(grpc::CreateChannel(o.connect, creds));
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + kCheckTime);
    // The service name is left empty, which in the health protocol asks about the server as a
    // whole.
    grpc::health::v1::HealthCheckRequest request;
    grpc::health::v1::HealthCheckResponse response;
    grpc::Status status = health->Check(&context, request, &response);
    // A failed call means there is no answer to print, so it goes to the log. The error text can
    // come from the other side and is passed through Printable first.
    if (!status.ok()) {
        Log(o.connect + " could not be asked: " + Printable(status.error_message(), 200));
        return 1;
    }
    // The answer is printed whatever it is; only SERVING gives exit code 0.
    std::printf("%s %s\n", o.connect.c_str(), StatusName(response.status()));
    return response.status() == grpc::health::v1::HealthCheckResponse::SERVING ? 0 : 1;
}

}  // namespace velmsrv
