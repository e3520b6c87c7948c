#include "server/decode.h"

#include "programs/names.h"

#include <cstring>

namespace velmsrv {
namespace {

// User IDs and passwords arrive blank-filled as the call block holds them.
std::string WithoutTrailingBlanks(const std::string& text) {
    size_t end = text.size();
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\0')) --end;
    return text.substr(0, end);
}

int ProgramIndex(const std::string& name) {
    if (name.empty() || name.size() > 8) return -1;
    char achName[8] = {};
    std::memcpy(achName, name.data(), name.size());
    if (std::memchr(achName, '\0', name.size())) return -1;
    return programs::FindProgram(achName);
}

}  // namespace

DecodeResult DecodeCall(const velm::v1::CallRequest& request, DecodedCall& call,
                        std::string& reason) {
    if (request.commarea().size() != COMMAREA_LENGTH) {
        reason = "communication area of " + std::to_string(request.commarea().size()) +
                 " bytes, not " + std::to_string(COMMAREA_LENGTH);
        return DecodeResult::Malformed;
    }
    if (request.transid().size() > 4) {
        reason = "transaction id longer than 4 bytes";
        return DecodeResult::Malformed;
    }
    if (!request.request_id().empty() && request.request_id().size() != kRequestIdBytes) {
        reason = "request id of " + std::to_string(request.request_id().size()) + " bytes, not " +
                 std::to_string(kRequestIdBytes);
        return DecodeResult::Malformed;
    }
    call.requestId = request.request_id();
    call.userid = WithoutTrailingBlanks(request.userid());
    call.password = WithoutTrailingBlanks(request.password());
    if (call.userid.size() > kCredentialWidth || call.password.size() > kCredentialWidth) {
        reason = "user ID or password longer than 8 characters";
        return DecodeResult::Credentials;
    }
    if (call.userid.empty()) {
        reason = "no user ID";
        return DecodeResult::Credentials;
    }
    std::memcpy(&call.area, request.commarea().data(), COMMAREA_LENGTH);
    call.programIndex = ProgramIndex(request.program());
    return DecodeResult::Ok;
}

DecodeResult DecodeBytes(const std::string& bytes, DecodedCall& call, std::string& reason) {
    velm::v1::CallRequest request;
    if (!request.ParseFromString(bytes)) {
        reason = "not a request message";
        return DecodeResult::Malformed;
    }
    return DecodeCall(request, call, reason);
}

}  // namespace velmsrv
