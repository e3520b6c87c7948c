// gRPC's locks are absl::Mutex. The absl that Debian ships keeps a graph of
// the order in which every thread takes its locks, to report deadlocks: one
// global structure that every lock and unlock updates. At a few thousand
// calls a second it costs about a quarter of each call's CPU on both ends
// and makes the threads queue for it, so the programs that speak gRPC turn
// it off before gRPC starts.
#ifndef WIRE_LOCKGRAPH_H
#define WIRE_LOCKGRAPH_H

namespace wire {

// Stops absl's deadlock detection for the whole process; idempotent.
void StopLockOrderGraph();

}  // namespace wire

#endif
