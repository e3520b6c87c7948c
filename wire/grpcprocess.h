// What a process that speaks gRPC sets before gRPC starts.
//
// gRPC's locks are absl::Mutex. The absl that Debian ships keeps a graph of
// the order in which every thread takes its locks, to report deadlocks: one
// global structure that every lock and unlock updates. At a few thousand
// calls a second it costs about a quarter of each call's CPU on both ends
// and makes the threads queue for it, so it is turned off.
//
// OpenSSL frees its global state from an exit handler, while gRPC's threads
// (which nothing stops at exit: channels live as long as the process) may
// still be closing a TLS connection: a process could corrupt its heap as it
// ended. OpenSSL is told to leave its state to the end of the process.
#ifndef WIRE_GRPCPROCESS_H
#define WIRE_GRPCPROCESS_H

namespace wire {

// Both of the above, for the whole process; idempotent. Call it before the
// first channel or server exists and before anything else uses OpenSSL.
void PrepareGrpcProcess();

}  // namespace wire

#endif
