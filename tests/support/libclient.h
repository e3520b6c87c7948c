// One request through the real library, as the client makes it: 518 from
// a window, the message loop until the notification, 520 in its handler.
#ifndef TESTS_SUPPORT_LIBCLIENT_H
#define TESTS_SUPPORT_LIBCLIENT_H

#include "commarea/commarea.h"

#include <cstdint>

namespace testlib {

inline constexpr const char* kUserid = "OPER1";
inline constexpr const char* kPassword = "SECRETPW";

// The result of the 518 when it failed, else that of the 520; the reply
// in reply when 0. userid and password are written blank-filled as the
// client writes them (up to 8 characters each).
uint16_t Call(const char* program, const _COMMAREA& area, _COMMAREA& reply, int ms = 30000,
              const char* userid = kUserid, const char* password = kPassword);

}  // namespace testlib

#endif
