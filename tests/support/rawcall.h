// One request straight over gRPC to a velmsrv on loopback, without the
// library: the reply's area, or, when the call itself failed, the request's
// area with the verdict testarea::kNoReply and "grpc CODE" as its response.
#ifndef TESTS_SUPPORT_RAWCALL_H
#define TESTS_SUPPORT_RAWCALL_H

#include "commarea/commarea.h"
#include "tests/support/area.h"
#include "tests/support/callrequest.h"
#include "tests/support/velmsrvproc.h"
#include "wire/velm.grpc.pb.h"

#include <grpcpp/grpcpp.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace testsrv {

// A plaintext channel to the server; calls on one channel share its
// connection.
inline std::shared_ptr<grpc::Channel> Channel(const Server& server) {
    return grpc::CreateChannel("127.0.0.1:" + std::to_string(server.port),
                               grpc::InsecureChannelCredentials());
}

// A TLS channel to the server (for its certificate's name, localhost) that
// trusts the CA in caFile and opens a connection of its own, shared with no
// other channel, so that its first call makes a new TLS handshake.
inline std::shared_ptr<grpc::Channel> TlsChannel(const Server& server, const std::string& caFile) {
    std::ifstream in(caFile, std::ios::binary);
    std::string ca((std::istreambuf_iterator<char>(in)), {});
    grpc::SslCredentialsOptions ssl;
    ssl.pem_root_certs = ca;
    grpc::ChannelArguments args;
    args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
    return grpc::CreateCustomChannel("localhost:" + std::to_string(server.port),
                                     grpc::SslCredentials(ssl), args);
}

inline _COMMAREA Call(const std::shared_ptr<grpc::Channel>& channel, char code,
                      const testarea::Fields& f, const char* userid = kUserid,
                      const char* password = kPassword) {
    auto stub = velm::v1::Records::NewStub(channel);
    _COMMAREA area = testarea::Request(code, f);
    velm::v1::CallRequest request = CallRequestOf(area, userid, password);
    velm::v1::CallReply reply;
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(30));
    grpc::Status status = stub->Call(&context, request, &reply);
    if (!status.ok() || reply.commarea().size() != COMMAREA_LENGTH) {
        _COMMAREA failed = testarea::Request(code, f);
        failed.chReturnValue = testarea::kNoReply;
        std::snprintf(failed.szResponse, sizeof failed.szResponse, "grpc %d", status.error_code());
        return failed;
    }
    std::memcpy(&area, reply.commarea().data(), COMMAREA_LENGTH);
    return area;
}

// One call on a channel of its own.
inline _COMMAREA Call(const Server& server, char code, const testarea::Fields& f,
                      const char* userid = kUserid, const char* password = kPassword) {
    return Call(Channel(server), code, f, userid, password);
}

}  // namespace testsrv

#endif
