#include "server/tls.h"

#include "server/password.h"

#include <grpc/grpc.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace velmsrv {
namespace {

// PEM files are a few KiB; anything far larger is not one.
constexpr size_t kMostPemBytes = 1 << 20;

bool ReadPem(const std::string& path, std::string& content, std::string& error) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return error = path + " could not be read: " + std::strerror(errno), false;
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(fd, buffer, sizeof buffer)) > 0 && text.size() < kMostPemBytes)
        text.append(buffer, static_cast<size_t>(n));
    int readErrno = errno;
    close(fd);
    if (n < 0) return error = path + " could not be read: " + std::strerror(readErrno), false;
    content.swap(text);
    Wipe(text);
    return true;
}

// The first certificate of the chain and the key, parsed as OpenSSL (and
// so gRPC) would, and whether they belong together.
bool Matching(const std::string& cert, const std::string& key, const std::string& certPath,
              const std::string& keyPath, std::string& error) {
    BIO* certBio = BIO_new_mem_buf(cert.data(), static_cast<int>(cert.size()));
    X509* x509 = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
    BIO_free(certBio);
    BIO* keyBio = BIO_new_mem_buf(key.data(), static_cast<int>(key.size()));
    EVP_PKEY* pkey = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    BIO_free(keyBio);
    if (!x509)
        error = certPath + " holds no PEM certificate";
    else if (!pkey)
        error = keyPath + " holds no PEM private key (without a passphrase)";
    else if (X509_check_private_key(x509, pkey) != 1)
        error = "the key in " + keyPath + " does not match the certificate in " + certPath;
    X509_free(x509);
    EVP_PKEY_free(pkey);
    return x509 && pkey && error.empty();
}

}  // namespace

// gRPC's SSL credentials that ask ServerTls for the pair at each handshake.
// libgrpc++ offers no wrapper for a certificate fetcher, so this one adds
// the port itself, as its own credentials do.
class ServerTls::Fetching final : public grpc::ServerCredentials {
public:
    explicit Fetching(ServerTls* tls) : tls_(tls) {}
    void SetAuthMetadataProcessor(const std::shared_ptr<grpc::AuthMetadataProcessor>&) override {}

private:
    int AddPortToServer(const std::string& addr, grpc_server* server) override {
        grpc_ssl_server_credentials_options* options =
            grpc_ssl_server_credentials_create_options_using_config_fetcher(
                GRPC_SSL_DONT_REQUEST_CLIENT_CERTIFICATE, &ServerTls::Fetch, tls_);
        grpc_server_credentials* creds = grpc_ssl_server_credentials_create_with_options(options);
        int port = grpc_server_add_http2_port(server, addr.c_str(), creds);
        grpc_server_credentials_release(creds);
        return port;
    }
    ServerTls* tls_;
};

ServerTls::ServerTls(std::string certPath, std::string keyPath)
    : certPath_(std::move(certPath)), keyPath_(std::move(keyPath)) {}

ServerTls::~ServerTls() { Wipe(key_); }

bool ServerTls::Load(std::string& error) {
    std::string cert, key;
    bool ok = ReadPem(certPath_, cert, error) && ReadPem(keyPath_, key, error) &&
              Matching(cert, key, certPath_, keyPath_, error);
    if (ok) {
        std::lock_guard lock(mutex_);
        cert_.swap(cert);
        key_.swap(key);
        fresh_ = true;
    }
    Wipe(key);
    return ok;
}

std::shared_ptr<grpc::ServerCredentials> ServerTls::Credentials() {
    return std::make_shared<Fetching>(this);
}

grpc_ssl_certificate_config_reload_status
ServerTls::Fetch(void* self, grpc_ssl_server_certificate_config** config) {
    auto* tls = static_cast<ServerTls*>(self);
    std::lock_guard lock(tls->mutex_);
    if (!tls->fresh_) return GRPC_SSL_CERTIFICATE_CONFIG_RELOAD_UNCHANGED;
    grpc_ssl_pem_key_cert_pair pair{tls->key_.c_str(), tls->cert_.c_str()};
    // gRPC insists on root certificates in a fetched pair, though they only
    // check clients' certificates, which are never asked for: the server's
    // own chain stands in.
    *config = grpc_ssl_server_certificate_config_create(tls->cert_.c_str(), &pair, 1);
    tls->fresh_ = false;
    return GRPC_SSL_CERTIFICATE_CONFIG_RELOAD_NEW;
}

}  // namespace velmsrv
