// For a test program whose leak check at exit crashes in the address
// sanitizer itself: its tracer walks the main thread's dynamic TLS, which
// it misreads with glibc 2.36 once a process has loaded the network module
// and made TLS or many gRPC threads. Included by exactly one file of such a
// program; every other check of the sanitizer stays on.
#ifndef TESTS_SUPPORT_NOLEAKCHECK_H
#define TESTS_SUPPORT_NOLEAKCHECK_H

#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }
#endif

#endif
