// A record call as a client sends it over gRPC, for the tests that speak to
// velmsrv without the library.
#ifndef TESTS_SUPPORT_CALLREQUEST_H
#define TESTS_SUPPORT_CALLREQUEST_H

#include "commarea/commarea.h"
#include "wire/velm.pb.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <string>

namespace testsrv {

inline velm::v1::CallRequest CallRequestOf(const _COMMAREA& area, const std::string& userid,
                                           const std::string& password,
                                           const char* program = "ZURURAVI") {
    velm::v1::CallRequest request;
    request.set_program(program);
    request.set_userid(userid);
    request.set_password(password);
    request.set_commarea(std::string(reinterpret_cast<const char*>(&area), COMMAREA_LENGTH));
    return request;
}

// A new request id, as the library gives every request: 16 random bytes.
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
