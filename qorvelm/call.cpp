// QorExternalCall: 518 takes a copy of everything the request needs and
// queues it; 520 hands over the reply of the notification being handled.
#include "qorvelm/qorvelm.h"

#include "conf/conf.h"
#include "programs/names.h"
#include "qorvelm/balances.h"
#include "qorvelm/log.h"
#include "qorvelm/pmglue.h"
#include "qorvelm/replies.h"
#include "qorvelm/requestid.h"
#include "qorvelm/workers.h"

#include <cerrno>
#include <cstring>

namespace qorvelm {
namespace {

// The endpoint of a program, and the setting it came from.
std::string EndpointOf(const conf::Settings& settings, const char* programName,
                       std::string& source) {
    // A program's own setting wins over the general server, and source names the setting used so
    // that an error about the endpoint can point the operator to it.
    auto it = settings.program.find(programName);
    if (it == settings.program.end()) {
        source = settings.serverSource;
        return settings.server;
    }
    source = "program." + it->first + " in " + conf::ConfigFilePath();
    return it->second;
}

// Both call types pass through here first, since each copies exactly COMMAREA_LENGTH bytes from or
// to the caller's area.
uint16_t Check(const ZOVAPARMS& p) {
    if (!p.zova_commarea) return QOR_ERR_NULL_BLOCK;
    if (p.zova_commarea_length != COMMAREA_LENGTH) return QOR_ERR_LENGTH;
    return QOR_OK;
}

// Each step that can fail comes before the reply table gets its entry, so a request refused here
// leaves no token, no expected notification and no queued job behind.
uint16_t Request(const ZOVAPARMS& p) {
    if (uint16_t rc = Check(p)) return rc;
    int index = programs::FindProgram(p.zova_program_name);
    if (index < 0) return QOR_ERR_PROGRAM;
    uint32_t hwnd = p.zova_async_notify.window_handle;
    // Just the low 16 bits of the message id count: an id of 0x10000 becomes 0 and is refused
    // below.
    uint32_t msg = static_cast<uint16_t>(p.zova_message_id);
    if (hwnd == 0 || msg == 0 || !WindowExists(hwnd)) return QOR_ERR_NO_WINDOW;

    conf::Settings settings = conf::Load();
    conf::ReportProblems(settings, false);
    const char* name = programs::ProgramName(index);
    // Before the transport: one being opened in the background may be
    // loading its module, and a thread cannot be made while that holds the
    // loader's locks.
    if (!StartWorkers()) return QOR_ERR_INTERNAL;
    uint16_t result = QOR_OK;
    std::string error;
    Job job;
    std::string source;
    std::string endpoint = EndpointOf(settings, name, source);
    job.transport = TransportFor(endpoint, source, settings, result, error);
    if (!job.transport) {
        LogOnce(error);
        return result;
    }
    WatchWindows();

    job.programIndex = index;
    job.programName = name;
    job.timeoutSeconds = settings.timeoutSeconds;
    // EmbeddedTransport returns the same object each time, so comparing addresses is enough to
    // tell which transport was chosen.
    if (job.transport == &EmbeddedTransport()) job.databasePath = conf::EmbeddedDatabasePath();
    std::memcpy(job.achUserid, p.zova_userid, sizeof job.achUserid);
    std::memcpy(job.achPassword, p.zova_password, sizeof job.achPassword);
    std::memcpy(&job.area, p.zova_commarea, COMMAREA_LENGTH);
    if (!NewRequestId(job.requestId)) {
        LogOnce("no random request id could be made: " + std::string(strerror(errno)));
        return QOR_ERR_INTERNAL;
    }
    // The job and its reply table entry share this one deadline, so both measure the time-out from
    // the same moment.
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(settings.timeoutSeconds);
    job.deadline = deadline;
    job.expectedBalance = ExpectedBalance(hwnd, index, job.area);
    // The token ties the job, its reply and the balance record together. Submit must come last: a
    // worker may run the job at once, and the embedded transport commits a change only if it can
    // claim this token.
    job.token = Replies().Add(hwnd, msg, deadline, name);
    BalanceRequested(job.token, hwnd, index);
    ExpectNotification(true);  // its completion (Finish) or its window's end says it came
    Submit(job);
    return QOR_OK;
}

// The token comes from the notification being dispatched, not from the caller's block, so a call
// made outside such a notification has nothing to collect. The caller's area is written only when
// the result is QOR_OK; after a failure it keeps its contents and the token's balance record is
// dropped.
uint16_t Collect(const ZOVAPARMS& p) {
    if (uint16_t rc = Check(p)) return rc;
    uint32_t hwnd = 0, msg = 0;
    uint64_t token = 0;
    if (!DispatchedNotification(hwnd, msg, token)) return QOR_ERR_NOTHING_TO_COLLECT;
    uint16_t result = QOR_OK;
    _COMMAREA reply;
    if (!Replies().Take(token, hwnd, msg, result, reply)) return QOR_ERR_NOTHING_TO_COLLECT;
    if (result != QOR_OK) {
        BalanceForgotten(token);
        return result;
    }
    std::memcpy(p.zova_commarea, &reply, COMMAREA_LENGTH);
    BalanceDelivered(token, reply);
    return result;
}

}  // namespace
}  // namespace qorvelm

extern "C" __attribute__((visibility("default"))) uint16_t QorExternalCall(ZOVAPARMS* pZovaParms) {
    if (!pZovaParms) return QOR_ERR_NULL_BLOCK;
    switch (pZovaParms->zova_call_type) {
    case ZOVA_CALL_REQUEST: return qorvelm::Request(*pZovaParms);
    case ZOVA_CALL_COLLECT: return qorvelm::Collect(*pZovaParms);
    default: return QOR_ERR_CALL_TYPE;
    }
}
