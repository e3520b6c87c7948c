#include "tests/support/libclient.h"

#include "qorvelm/qorvelm.h"
#include "tests/qorvelm/loop.h"

#include <algorithm>
#include <cstring>

namespace testlib {
namespace {

constexpr ULONG kNotify = WM_USER + 7;
constexpr uint16_t kNoNotification = 0xFFFF;

struct Pending {
    bool done = false;
    uint16_t rc = 0;
    _COMMAREA reply{};
};
Pending g_pending;

MRESULT EXPENTRY ClientWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg != kNotify) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    ZOVAPARMS p;
    std::memset(&p, 0, sizeof p);
    p.zova_call_type = ZOVA_CALL_COLLECT;
    p.zova_commarea = &g_pending.reply;
    p.zova_commarea_length = COMMAREA_LENGTH;
    g_pending.rc = QorExternalCall(&p);
    g_pending.done = true;
    return 0;
}

HWND ClientWindow() {
    static HWND hwnd = [] {
        HAB hab = testloop::Start();
        WinRegisterClass(hab, "LibClientTest", ClientWndProc, 0, 0);
        return WinCreateWindow(HWND_DESKTOP, "LibClientTest", "", 0, 0, 0, 10, 10, NULLHANDLE, HWND_TOP, 1,
                               nullptr, nullptr);
    }();
    return hwnd;
}

void BlankFilled(char* field, const char* text) {
    std::memset(field, ' ', 8);
    std::memcpy(field, text, std::min<size_t>(std::strlen(text), 8));
}

}  // namespace

uint16_t Call(const char* program, const _COMMAREA& area, _COMMAREA& reply, int ms, const char* userid,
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
    p.zova_async_notify.window_handle = ClientWindow();
    p.zova_message_id = static_cast<int16_t>(kNotify);
    g_pending = Pending{};
    if (uint16_t rc = QorExternalCall(&p)) return rc;
    if (!testloop::RunUntil([] { return g_pending.done; }, ms)) return kNoNotification;
    if (g_pending.rc == 0) reply = g_pending.reply;
    return g_pending.rc;
}

}  // namespace testlib
