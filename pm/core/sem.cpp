/*
 * sem.cpp — the RAM semaphore: a 32-bit word, 0 when clear. Requests take
 * it with an atomic exchange and sleep on the word while another holds it.
 */
#include "pm/pm.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

bool TryTake(std::atomic_ref<uint32_t>& word) {
    uint32_t expected = 0;
    return word.compare_exchange_strong(expected, 1, std::memory_order_acquire);
}

}  // namespace

USHORT DosSemRequest(HSEM hsem, LONG lTimeout) {
    if (!hsem) return ERROR_SEM_TIMEOUT;
    std::atomic_ref<uint32_t> word(*static_cast<uint32_t*>(hsem));
    if (lTimeout < 0) {
        while (!TryTake(word)) word.wait(1, std::memory_order_relaxed);
        return 0;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(lTimeout);
    while (!TryTake(word)) {
        if (std::chrono::steady_clock::now() >= deadline) return ERROR_SEM_TIMEOUT;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return 0;
}

USHORT DosSemClear(HSEM hsem) {
    if (!hsem) return ERROR_SEM_TIMEOUT;
    std::atomic_ref<uint32_t> word(*static_cast<uint32_t*>(hsem));
    word.store(0, std::memory_order_release);
    word.notify_all();
    return 0;
}
