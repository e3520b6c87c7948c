// The worker threads that run requests, and the watch on their deadlines.
#ifndef QORVELM_WORKERS_H
#define QORVELM_WORKERS_H

#include "qorvelm/transport.h"

namespace qorvelm {

// Starts the workers once; false when the threads cannot be started.
bool StartWorkers();

// Queues a copy of a request whose token is already in the reply table and
// wipes the credentials of the caller's job.
void Submit(Job& job);

// Completes a request with its result and (when result is 0) its reply,
// and notifies its window; any thread.
void FinishRequest(uint64_t token, uint16_t result, const _COMMAREA* reply);

}  // namespace qorvelm

#endif
