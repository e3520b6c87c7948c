// The boundary between libqorvelm.so and its network transport module
// libqorvelm-grpc.so, which the library loads with dlopen, on a thread of
// its own, for the first grpc:// or grpcs:// endpoint, so that a process on
// the embedded default never loads gRPC, protobuf or OpenSSL. The module
// exports one factory.
#ifndef QORVELM_NETMODULE_H
#define QORVELM_NETMODULE_H

#include "qorvelm/transport.h"

#include <string>
#include <vector>

namespace qorvelm {

inline constexpr const char* kNetModuleFile = "libqorvelm-grpc.so";
inline constexpr const char* kNetFactorySymbol = "QorvelmNetTransport";

// What the module may call back in the library.
struct NetHost {
    // Claims a request before it is sent: from then on only the transport
    // completes it (its gRPC deadline comes first); false when its time-out
    // has been reported already, and it must not be sent.
    bool (*claim)(uint64_t token);
    void (*finish)(uint64_t token, uint16_t result, const _COMMAREA* reply);
    void (*log)(const std::string& line);
};

// One server of an endpoint's list.
struct NetServer {
    std::string text;    // as written, for log lines
    std::string target;  // host:port
};

// An endpoint: one server, or several that share one store, in the order
// they were listed (the first one that is up and serving takes requests).
struct NetEndpoint {
    std::string text;  // the setting as written, for log lines
    std::vector<NetServer> servers;
    bool tls = false;   // every server of a list speaks the same
    std::string caPem;  // grpcs: the CA certificates to trust; empty: the system's
};

// One transport, with one channel per server, per endpoint; null with the
// reason in error when it cannot be made.
using NetFactory = Transport* (*)(const NetHost& host, const NetEndpoint& endpoint,
                                  std::string& error);

}  // namespace qorvelm

#endif
