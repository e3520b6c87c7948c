/*
 * Sends requests through QorExternalCall from test windows and gathers the replies, which are
 * announced by a window message. Send names the window and kNotify in its request; ClientWndProc
 * answers that message with a second call that fetches the reply into g_collected. This happens
 * only while the message loop runs, as in WaitFor. Call does the whole round for one request. The
 * global lists have no lock, so use all this from the message loop's thread.
 */
#include "tests/support/libclient.h"

#include "qorvelm/qorvelm.h"
#include "pm/testing/pmtest.h"
#include "tests/support/testenv.h"

#include <algorithm>
#include <cstring>

namespace testlib {
namespace {

// Must fit the int16_t zova_message_id that Send casts it to.
constexpr ULONG kNotify = WM_USER + 7;

std::vector<Collected> g_collected;
std::vector<HWND> g_windows;

MRESULT EXPENTRY ClientWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg != kNotify) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    Collected c{hwnd, 0, {}};
    ZOVAPARMS p;
    std::memset(&p, 0, sizeof p);
    p.zova_call_type = ZOVA_CALL_COLLECT;
    p.zova_commarea = &c.reply;
    p.zova_commarea_length = COMMAREA_LENGTH;
    // A failed collect is recorded too, with its rc, so WaitFor counts it.
    c.rc = QorExternalCall(&p);
    g_collected.push_back(c);
    return 0;
}

// The window layer frees a destroyed window's record when its queue is
// next looked at.
void FreeDestroyed() {
    QMSG qmsg;
    WinPeekMsg(pmtest::Start(), &qmsg, NULLHANDLE, 0, 0, PM_NOREMOVE);
}

// Exactly 8 bytes with no terminator: "OPER1" gets three blanks, and longer text is cut.
void BlankFilled(char* field, const char* text) {
    std::memset(field, ' ', 8);
    std::memcpy(field, text, std::min<size_t>(std::strlen(text), 8));
}

}  // namespace

HWND NewWindow() {
    // Registered once per process; after a failure every later call returns NULLHANDLE.
    static const bool registered =
        WinRegisterClass(pmtest::Start(), "LibClientTest", ClientWndProc, 0, 0);
    static ULONG id = 0;
    if (!registered) return NULLHANDLE;
    HWND hwnd = WinCreateWindow(HWND_DESKTOP, "LibClientTest", "", 0, 0, 0, 10, 10, NULLHANDLE,
                                HWND_TOP, ++id, nullptr, nullptr);
    if (hwnd) g_windows.push_back(hwnd);
    return hwnd;
}

void DestroyWindows() {
    for (HWND hwnd : g_windows) WinDestroyWindow(hwnd);
    g_windows.clear();
    FreeDestroyed();
}

uint16_t Send(HWND hwnd, const char* program, const _COMMAREA& area, const char* userid,
              const char* password) {
    _COMMAREA copy = area;
    ZOVAPARMS p;
    std::memset(&p, 0, sizeof p);
    p.zova_call_type = ZOVA_CALL_REQUEST;
    std::memcpy(p.zova_program_name, program, std::min<size_t>(std::strlen(program), 8));
    BlankFilled(p.zova_userid, userid);
    BlankFilled(p.zova_password, password);
    p.zova_commarea = &copy;
    p.zova_commarea_length = COMMAREA_LENGTH;
    p.zova_async_notify.window_handle = hwnd;
    p.zova_message_id = static_cast<int16_t>(kNotify);
    return QorExternalCall(&p);
}

const std::vector<Collected>& Replies() { return g_collected; }
void Forget() { g_collected.clear(); }

bool WaitFor(size_t n, int ms) {
    return pmtest::RunUntil([n] { return g_collected.size() >= n; }, ms);
}

// Clears earlier replies, so that front() is this request's. The area in reply is left untouched
// unless the result is 0.
uint16_t Call(const char* program, const _COMMAREA& area, _COMMAREA& reply, int ms,
              const char* userid, const char* password) {
    HWND hwnd = NewWindow();
    if (!hwnd) return kNoNotification;
    Forget();
    uint16_t rc = Send(hwnd, program, area, userid, password);
    if (rc == 0) rc = WaitFor(1, ms) ? g_collected.front().rc : kNoNotification;
    if (rc == 0) reply = g_collected.front().reply;
    WinDestroyWindow(hwnd);
    // Removes the window made above, which must still be the last in the list.
    g_windows.pop_back();
    FreeDestroyed();
    return rc;
}

void StartFresh() {
    testenv::UseFreshHome();
    for (const char* v :
         {"PELMIC_SERVER", "PELMIC_TIMEOUT", "PELMIC_TLS_CA", "PELMIC_ALLOW_PLAINTEXT"})
        unsetenv(v);
    Forget();
}

}  // namespace testlib
