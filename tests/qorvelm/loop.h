// The message loop of the library tests, on the window layer's own calls.
#ifndef TESTS_QORVELM_LOOP_H
#define TESTS_QORVELM_LOOP_H

#include "pm/pm.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

namespace testloop {

// The anchor block of this process, started once (offscreen unless set).
inline HAB Start() {
    static HAB hab = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        HAB h = WinInitialize(0);
        if (h && !WinCreateMsgQueue(h, 0)) h = NULLHANDLE;
        return h;
    }();
    return hab;
}

// Dispatches queued messages until pred() holds or ms pass.
inline bool RunUntil(const std::function<bool()>& pred, int ms = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    QMSG qmsg;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        if (WinPeekMsg(Start(), &qmsg, NULLHANDLE, 0, 0, PM_REMOVE)) WinDispatchMsg(Start(), &qmsg);
        else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Dispatches whatever arrives within ms.
inline void Pump(int ms) {
    RunUntil([] { return false; }, ms);
}

}  // namespace testloop

#endif
