/*
 * Turns a request message into a DecodedCall, stopping at the first check that fails with a result
 * and a reason. Lengths are checked before anything is copied, and credentials are trimmed before
 * they are measured and searched for control characters. On failure the call may already be partly
 * filled, so it is of use only after Ok.
 */
#include "server/decode.h"

#include "programs/names.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace velmsrv {
namespace {

// User IDs and passwords arrive blank-filled as the call block holds them
// (a caller's zero-filled field ends in zeros instead).
std::string WithoutTrailingBlanks(const std::string& text) {
    size_t end = text.size();
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\0')) --end;
    return text.substr(0, end);
}

// Gives -1 for an empty name, one over 8 bytes or one with a zero byte; DecodeCall still answers
// Ok then. An 8-byte name fills the array with no ending zero.
int ProgramIndex(const std::string& name) {
    if (name.empty() || name.size() > 8) return -1;
    char achName[8] = {};
    std::memcpy(achName, name.data(), name.size());
    // Without this, "AB" followed by a zero byte would look the same as "AB" in the zero-filled
    // array.
    if (std::memchr(achName, '\0', name.size())) return -1;
    return programs::FindProgram(achName);
}

}  // namespace

bool HoldsControl(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char ch) {
        // Where char is signed, a byte such as 0xE9 is negative and would count as below 0x20.
        auto byte = static_cast<unsigned char>(ch);
        return byte < 0x20 || byte == 0x7F;
    });
}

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
    if (request.has_expected_balance()) {
        int32_t balance = request.expected_balance();
        if (balance < INT16_MIN || balance > INT16_MAX) {
            reason = "expected balance " + std::to_string(balance) + " outside 16 bits";
            return DecodeResult::Malformed;
        }
        call.expectedBalance = balance;
    }
    // Trimmed first, so padding beyond 8 bytes does no harm and a user ID of blanks alone ends as
    // "no user ID".
    call.userid = WithoutTrailingBlanks(request.userid());
    call.password = WithoutTrailingBlanks(request.password());
    if (call.userid.size() > kCredentialWidth || call.password.size() > kCredentialWidth) {
        reason = "user ID or password longer than 8 characters";
        return DecodeResult::Credentials;
    }
    // Before anything looks them up: a zero byte would end the text early
    // for a store that takes C strings, making one user ID of many.
    if (HoldsControl(call.userid) || HoldsControl(call.password)) {
        reason = "user ID or password holding a zero byte or a control character";
        return DecodeResult::Unprintable;
    }
    if (call.userid.empty()) {
        reason = "no user ID";
        return DecodeResult::Credentials;
    }
    // The length check at the top makes this copy exact.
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
