// A record call as a client sends it over gRPC, for the tests that speak to
// velmsrv without the library.
#ifndef TESTS_SUPPORT_CALLREQUEST_H
#define TESTS_SUPPORT_CALLREQUEST_H

#include "commarea/commarea.h"
#include "tests/support/requestid.h"
#include "wire/velm.pb.h"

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

}  // namespace testsrv

#endif
