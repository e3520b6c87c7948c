// What velmsrv sets for its whole process before any command runs. Its
// memory holds passwords (the calls' and a store URL's), so it never goes
// into a core file and no other process of its user may read it; a
// file-size limit is answered as a full disk, not by the end of the
// process; and it may hold as many descriptors as the system lets it.
#ifndef SERVER_PROCESS_H
#define SERVER_PROCESS_H

namespace velmsrv {

// No core file (RLIMIT_CORE 0, and not dumpable, which also stops a core
// handed to a program and ptrace by the same user); SIGXFSZ ignored, so a
// write past RLIMIT_FSIZE fails with EFBIG; the soft RLIMIT_NOFILE raised
// to the hard one.
void ProtectProcess();

// Once the options have been read: a store URL in VELMSRV_STORE that holds
// a password is wiped where the process was given it, so that
// /proc/PID/environ no longer shows it, and removed from the environment.
void ForgetStoreInEnvironment();

}  // namespace velmsrv

#endif
