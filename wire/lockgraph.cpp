/*
 * Switches off the same process-wide absl setting as PrepareGrpcProcess.
 */
#include "wire/lockgraph.h"

#include <absl/synchronization/mutex.h>

namespace wire {

// kIgnore stops the tracking itself, not just the reports.
void StopLockOrderGraph() { absl::SetMutexDeadlockDetectionMode(absl::OnDeadlockCycle::kIgnore); }

}  // namespace wire
