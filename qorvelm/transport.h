// A transport carries one request to its server program and brings the
// reply back. One file per transport; only the embedded one is built now.
#ifndef QORVELM_TRANSPORT_H
#define QORVELM_TRANSPORT_H

#include "commarea/commarea.h"

#include <cstdint>
#include <string>

namespace qorvelm {

struct Job {
    uint64_t token = 0;
    int programIndex = -1;
    char achUserid[8] = {};
    char achPassword[8] = {};
    _COMMAREA area{};
    int timeoutSeconds = 30;
    std::string databasePath; // embedded: the user's database, fixed when the request is made
    class Transport* transport = nullptr;
};

class Transport {
public:
    virtual ~Transport() = default;
    // Runs the request; on return job.area holds the reply. False, with the
    // reason in error (never a credential), when no reply could be had.
    virtual bool Perform(Job& job, std::string& error) = 0;
};

// The transport of an endpoint setting. Null, with the result code and the
// reason, when this build cannot serve it.
Transport* TransportFor(const std::string& endpoint, uint16_t& result, std::string& error);

// The embedded transport: the server programs in this process, on the
// user's own database.
Transport& EmbeddedTransport();

}  // namespace qorvelm

#endif
