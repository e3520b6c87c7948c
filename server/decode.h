// The decoding of one call: the protobuf message and the 131 bytes it
// carries, checked before anything trusts them.
#ifndef SERVER_DECODE_H
#define SERVER_DECODE_H

#include "commarea/commarea.h"
#include "wire/velm.pb.h"

#include <optional>
#include <string>

namespace velmsrv {

inline constexpr size_t kCredentialWidth = 8;  // the width of the call block's fields
inline constexpr size_t kRequestIdBytes = 16;

struct DecodedCall {
    int programIndex = -1;  // -1: unknown or empty name, refused by the program layer
    std::string userid;     // without trailing blanks
    std::string password;   // without trailing blanks; never logged
    _COMMAREA area{};
    std::string requestId;  // kRequestIdBytes, or empty from a client that sends none
    std::optional<int> expectedBalance;  // an update's, when the client knows one
};

enum class DecodeResult {
    Ok,
    Malformed,    // not a request at all (wrong lengths, a request id of another size)
    Credentials,  // a user ID or password longer than the call block holds
    Unprintable,  // a user ID or password holding a zero byte or a control character
};

// Whether text holds a zero byte or another control character (below a
// blank, or DEL), which no user ID or password may hold.
bool HoldsControl(const std::string& text);

// Decodes request into call; on failure reason says why (never a secret).
DecodeResult DecodeCall(const velm::v1::CallRequest& request, DecodedCall& call,
                        std::string& reason);

// Parses bytes as a request and decodes it: the server's whole decoding of
// what arrives, as the fuzz target drives it.
DecodeResult DecodeBytes(const std::string& bytes, DecodedCall& call, std::string& reason);

}  // namespace velmsrv

#endif
