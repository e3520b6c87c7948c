// Requests through the real library, as the client makes them: 518 from a
// window, the message loop until the notification, 520 in its handler.
#ifndef TESTS_SUPPORT_LIBCLIENT_H
#define TESTS_SUPPORT_LIBCLIENT_H

#include "commarea/commarea.h"
#include "pm/pm.h"

#include <cstdint>
#include <vector>

namespace testlib {

inline constexpr const char* kUserid = "OPER1";
inline constexpr const char* kPassword = "SECRETPW";
inline constexpr uint16_t kNoNotification = 0xFFFF;

struct Collected {
    HWND hwnd;
    uint16_t rc;  // of the 520
    _COMMAREA reply;
};

// A new window whose notifications are collected; DestroyWindows destroys
// every one made so far (the fixtures' tear-down).
HWND NewWindow();
void DestroyWindows();

// Makes a request from hwnd; userid and password are written blank-filled
// as the client writes them (up to 8 characters each). The 518's result.
uint16_t Send(HWND hwnd, const char* program, const _COMMAREA& area, const char* userid = kUserid,
              const char* password = kPassword);

// A fresh home and no network setting of the library's (server, time-out,
// CA, plain text) from the environment, nothing collected: a test's start.
void StartFresh();

// The notifications collected so far, in their order; Forget clears them.
const std::vector<Collected>& Replies();
void Forget();
// Runs the message loop until n have been collected or ms pass.
bool WaitFor(size_t n, int ms = 30000);

// One request from a window of its own: the 518's result when it failed,
// else the 520's (kNoNotification when none came within ms); the reply in
// reply when 0.
uint16_t Call(const char* program, const _COMMAREA& area, _COMMAREA& reply, int ms = 30000,
              const char* userid = kUserid, const char* password = kPassword);

}  // namespace testlib

#endif
