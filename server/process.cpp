#include "server/process.h"

#include "stores/backends.h"

#include <sodium.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace velmsrv {

void ProtectProcess() {
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
}

// The value getenv returns lies where the kernel put the environment at
// the start (what /proc/PID/environ reads) unless something set it since:
// wiping it there wipes it there.
void ForgetStoreInEnvironment() {
    char* url = std::getenv("VELMSRV_STORE");
    if (!url || !stores::UrlCarriesPassword(url)) return;
    sodium_memzero(url, std::strlen(url));
    unsetenv("VELMSRV_STORE");
}

}  // namespace velmsrv
