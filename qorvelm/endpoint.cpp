// Which transport serves an endpoint setting.
#include "qorvelm/qorvelm.h"
#include "qorvelm/transport.h"

namespace qorvelm {

// A comma alone makes a list, whatever its entries look like: "a:1,b:2" goes to NetworkTransport
// too.
bool IsNetworkEndpoint(const std::string& endpoint) {
    return endpoint.starts_with("grpc://") || endpoint.starts_with("grpcs://") ||
           endpoint.find(',') != std::string::npos;
}

// The match is exact, so "Embedded" ends in QOR_ERR_CONFIG. For "embedded" itself, result and
// error stay as the caller set them.
Transport* TransportFor(const std::string& endpoint, const std::string& source,
                        const conf::Settings& settings, uint16_t& result, std::string& error) {
    if (endpoint == "embedded") return &EmbeddedTransport();
    if (IsNetworkEndpoint(endpoint))
        return NetworkTransport(endpoint, source, settings, result, error);
    result = QOR_ERR_CONFIG;
    error = source + ": '" + endpoint +
            "' is not embedded, grpc://host:port or grpcs://host:port (or a list of these)";
    return nullptr;
}

}  // namespace qorvelm
