#include "wire/grpcprocess.h"

#include <absl/synchronization/mutex.h>
#include <openssl/crypto.h>

namespace wire {

void PrepareGrpcProcess() {
    absl::SetMutexDeadlockDetectionMode(absl::OnDeadlockCycle::kIgnore);
    // Only the first initialisation of OpenSSL in a process takes the flag;
    // a later call changes nothing.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

}  // namespace wire
