// The server's TLS certificate and key, read and checked by velmsrv before
// gRPC sees them, and replaceable while it serves: each TLS handshake asks
// for the pair in use, so a reload takes effect at the next handshake and
// the connections already open keep theirs.
#ifndef SERVER_TLS_H
#define SERVER_TLS_H

#include <grpc/grpc_security.h>
#include <grpcpp/security/server_credentials.h>

#include <memory>
#include <mutex>
#include <string>

namespace velmsrv {

class ServerTls {
public:
    ServerTls(std::string certPath, std::string keyPath);
    ~ServerTls();
    ServerTls(const ServerTls&) = delete;
    ServerTls& operator=(const ServerTls&) = delete;

    // Reads both files and checks that the key is the certificate's. On
    // failure, false with the reason ("KEY does not match the certificate
    // in CERT", "CERT could not be read: Permission denied") and the pair
    // in use stays.
    bool Load(std::string& error);

    // Credentials for gRPC whose handshakes take the pair last loaded.
    std::shared_ptr<grpc::ServerCredentials> Credentials();

    const std::string& certPath() const { return certPath_; }
    const std::string& keyPath() const { return keyPath_; }

private:
    class Fetching;
    static grpc_ssl_certificate_config_reload_status
    Fetch(void* self, grpc_ssl_server_certificate_config** config);

    std::string certPath_, keyPath_;
    std::mutex mutex_;
    std::string cert_, key_;  // PEM; the key wiped when it is replaced
    bool fresh_ = false;      // loaded since the last handshake asked
};

}  // namespace velmsrv

#endif
