// A call's objects go from the thread that starts it to the gRPC thread
// that runs its callbacks under gRPC's own locks, which the thread
// sanitizer cannot see (gRPC is not built with it). HandToGrpc, just before
// the object is handed over, and TakeFromGrpc, first thing in each callback,
// tell it of that hand-off for one object. StartCall reads the call (it
// serialises the request) after the hand-off and may be outlived by the
// callbacks, which free it; a GrpcOwnWork scope around it leaves that
// reading of gRPC's unobserved (and a callback gRPC might run inline
// there with it). All of them do nothing in other builds.
#ifndef WIRE_HANDOFF_H
#define WIRE_HANDOFF_H

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
#endif

namespace wire {

inline void HandToGrpc([[maybe_unused]] void* object) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(object);
#endif
}

inline void TakeFromGrpc([[maybe_unused]] void* object) {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(object);
#endif
}

struct GrpcOwnWork {
#if defined(__SANITIZE_THREAD__)
    GrpcOwnWork() { __tsan_ignore_thread_begin(); }
    ~GrpcOwnWork() { __tsan_ignore_thread_end(); }
#else
    GrpcOwnWork() {}
    ~GrpcOwnWork() {}
#endif
    GrpcOwnWork(const GrpcOwnWork&) = delete;
    GrpcOwnWork& operator=(const GrpcOwnWork&) = delete;
};

}  // namespace wire

#endif
