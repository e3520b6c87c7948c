// A transport carries one request to its server program and brings the
// reply back. One file per transport: the embedded one, and the network one
// in its own module (netmodule.h), loaded in the background for the first
// grpc:// or grpcs:// endpoint.
#ifndef QORVELM_TRANSPORT_H
#define QORVELM_TRANSPORT_H

#include "commarea/commarea.h"
#include "qorvelm/qorvelm.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace conf {
struct Settings;
}

namespace qorvelm {

struct Job {
    uint64_t token = 0;
    int programIndex = -1;
    std::string programName;  // the name of programIndex, as the wire carries it
    char achUserid[8] = {};
    char achPassword[8] = {};
    _COMMAREA area{};
    // 128 random bits that name this request at every server, however often
    // it is sent: a store that remembers them applies it at most once.
    unsigned char requestId[16] = {};
    // An update: the balance its window was last told for the record, which
    // the new balance was computed from; none: applied as it comes.
    std::optional<int> expectedBalance;
    int timeoutSeconds = 30;
    std::chrono::steady_clock::time_point deadline;  // fixed when the request is made
    // The result when Perform fails: QOR_ERR_OUTCOME_UNKNOWN once the request
    // may have reached its server (a reply lost after sending).
    uint16_t failure = QOR_ERR_TRANSPORT;
    std::string databasePath;  // embedded: the user's database, fixed when the request is made
    class Transport* transport = nullptr;
};

// Clears the credentials of a job (or of a copy of one) once it is done with.
void WipeCredentials(Job& job);

class Transport {
public:
    virtual ~Transport() = default;
    // Runs the request; on return job.area holds the reply. False, with the
    // reason in error (never a credential) and the result in job.failure,
    // when no reply could be had. A change is made only while the reply
    // table still lets the request's token be claimed (ReplyTable::Claim),
    // and no wait lasts past job.deadline.
    virtual bool Perform(Job& job, std::string& error) = 0;
    // A transport that completes requests itself, later and on threads of
    // its own (through FinishRequest), starts job here without blocking and
    // returns true; false: a worker runs Perform.
    virtual bool Start(Job& job) { return false; }
};

// The transport of an endpoint setting; source names the setting (the
// variable, or the key and its file) for the operator. Null, with the
// result code and the reason, when this build cannot serve it.
Transport* TransportFor(const std::string& endpoint, const std::string& source,
                        const conf::Settings& settings, uint16_t& result, std::string& error);

// Whether an endpoint setting names the network: a grpc:// or grpcs://
// endpoint, or a comma-separated list (a malformed list is the network
// transport's to refuse, with its reason).
bool IsNetworkEndpoint(const std::string& endpoint);

// The network transport of a grpc:// or grpcs:// endpoint, or of a
// comma-separated list of them (network.cpp), at once: the module is
// loaded and the channels made on the library's opening thread, and
// requests started before that is done wait for it.
Transport* NetworkTransport(const std::string& endpoint, const std::string& source,
                            const conf::Settings& settings, uint16_t& result, std::string& error);

// Starts opening the transport of every network endpoint in settings, in
// the background, so that the first request to one finds it open or being
// opened; what cannot be opened is said by the requests to it.
void OpenNetworkEndpoints(const conf::Settings& settings);

// The embedded transport: the server programs in this process, on the
// user's own database.
Transport& EmbeddedTransport();

}  // namespace qorvelm

#endif
