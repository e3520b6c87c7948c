// The Records service's Call method as velmsrv registers it: as a method
// whose request the server reads itself, so that gRPC hands a call over as
// soon as its headers have come. A unary method's request is read by gRPC
// before the call is handed over, and a call whose client gives up first
// (its deadline passed while the server was stopped, say: its headers,
// request and cancellation then come together) is dropped unseen, so that
// nothing could count it. On the wire both are the same: one request, one
// reply, which is all a client sends and takes.
#ifndef SERVER_CALLMETHOD_H
#define SERVER_CALLMETHOD_H

#include "wire/velm.grpc.pb.h"

#include <grpcpp/impl/rpc_service_method.h>
#include <grpcpp/impl/service_type.h>
#include <grpcpp/support/async_stream.h>

#include <string>

namespace velmsrv {

using CallStream = grpc::ServerAsyncReaderWriter<velm::v1::CallReply, velm::v1::CallRequest>;

class CallMethod final : public grpc::Service {
public:
    CallMethod() {
        AddMethod(new grpc::internal::RpcServiceMethod(
            Name(), grpc::internal::RpcMethod::BIDI_STREAMING, nullptr));
        MarkMethodAsync(0);
    }

    // A call's arrival comes on arrivals with tag; the call's own events
    // (its request read, its replies sent) on events.
    void Request(grpc::ServerContext* context, CallStream* stream, grpc::CompletionQueue* events,
                 grpc::ServerCompletionQueue* arrivals, void* tag) {
        RequestAsyncBidiStreaming(0, context, stream, events, arrivals, tag);
    }

private:
    static const char* Name() {
        static const std::string name =
            std::string("/") + velm::v1::Records::service_full_name() + "/Call";
        return name.c_str();
    }
};

}  // namespace velmsrv

#endif
