// Which transport serves an endpoint setting.
#include "qorvelm/qorvelm.h"
#include "qorvelm/transport.h"

namespace qorvelm {

Transport* TransportFor(const std::string& endpoint, uint16_t& result, std::string& error) {
    if (endpoint == "embedded") return &EmbeddedTransport();
    if (endpoint.starts_with("grpc://") || endpoint.starts_with("grpcs://")) {
        result = QOR_ERR_TRANSPORT;
        error = "server " + endpoint + " not supported in this build (only embedded)";
        return nullptr;
    }
    result = QOR_ERR_CONFIG;
    error = "server setting '" + endpoint +
            "' is not embedded, grpc://host:port or grpcs://host:port";
    return nullptr;
}

}  // namespace qorvelm
