// Request ids come from the kernel's random bytes taken 64 ids at a time:
// one getrandom for 64 requests rather than one each, on the GUI thread.
// Each thread keeps its own bytes and wipes them as it hands them out. A
// child made by fork starts afresh: it would otherwise hand out the very
// ids its parent hands out next.
#include "qorvelm/requestid.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <pthread.h>
#include <string.h>
#include <sys/random.h>

namespace qorvelm {
namespace {

std::atomic<unsigned> g_forks{0};

struct RandomIds {
    static constexpr size_t kIds = 64;
    unsigned char bytes[kIds * 16];
    size_t used = sizeof bytes;
    unsigned forks = 0;

    ~RandomIds() { explicit_bzero(bytes, sizeof bytes); }

    bool Refill() {
        size_t got = 0;
        while (got < sizeof bytes) {
            ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            got += static_cast<size_t>(n);
        }
        used = 0;
        return true;
    }
};

}  // namespace

bool NewRequestId(unsigned char (&id)[16]) {
    // Without the fork handler every id is taken from the kernel itself.
    static const bool watched = pthread_atfork(nullptr, nullptr, [] { ++g_forks; }) == 0;
    thread_local RandomIds ids;
    unsigned forks = g_forks.load(std::memory_order_relaxed);
    if (!watched || ids.forks != forks) {
        explicit_bzero(ids.bytes, sizeof ids.bytes);
        ids.used = sizeof ids.bytes;
        ids.forks = forks;
    }
    if (ids.used == sizeof ids.bytes && !ids.Refill()) return false;
    std::memcpy(id, ids.bytes + ids.used, sizeof id);
    explicit_bzero(ids.bytes + ids.used, sizeof id);
    ids.used += sizeof id;
    return true;
}

}  // namespace qorvelm
