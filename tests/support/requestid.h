// A new request id, as the library gives every request: 16 random bytes.
// Apart from the gRPC request, for the sides that write ids themselves.
#ifndef TESTS_SUPPORT_REQUESTID_H
#define TESTS_SUPPORT_REQUESTID_H

#include <cstdint>
#include <cstring>
#include <random>
#include <string>

namespace testsrv {

inline std::string NewRequestId() {
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::string id(16, '\0');
    for (size_t i = 0; i < id.size(); i += 8) {
        uint64_t bits = random();
        std::memcpy(&id[i], &bits, 8);
    }
    return id;
}

}  // namespace testsrv

#endif
