// One read of the sample customer SMITH through the transaction library, as
// pelmic makes it: a 518 request, its notification, a 520 collection. The
// install test runs it against the installed libraries (LD_LIBRARY_PATH
// names them) and an installed velmsrv. Settings come from the environment
// (PELMIC_SERVER, PELMIC_USERID, PELMIC_PASSWORD, PELMIC_TIMEOUT).
// Prints the verdict and the record's first name; exit 0 when the read was
// done.
#include "commarea/commfield.h"
#include "pm/pm.h"
#include "qorvelm/qorvelm.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr ULONG kNotify = WM_USER + 7;
int g_exit = 3;

void PlaceCredential(char ach[8], const char* env) {
    CommPlaceBlankFilled(ach, 8, std::getenv(env));
}

MRESULT EXPENTRY ReadWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg != kNotify) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    _COMMAREA reply;
    ZOVAPARMS p;
    std::memset(&p, 0, sizeof p);
    p.zova_call_type = ZOVA_CALL_COLLECT;
    p.zova_commarea = &reply;
    p.zova_commarea_length = COMMAREA_LENGTH;
    uint16_t rc = QorExternalCall(&p);
    char szResponse[RESPONSE_TEXT_MAX + 1] = "";
    char szFirstName[sizeof reply.szFirstName + 1] = "";
    if (rc == QOR_OK) {
        CommReadResponse(&reply, szResponse);
        CommReadText(reply.szFirstName, szFirstName, sizeof szFirstName);
    }
    std::printf("collect %u done %d response '%s' first name '%s'\n", rc,
                rc == QOR_OK && CommReplyDone(&reply), szResponse, szFirstName);
    g_exit = rc == QOR_OK && CommReplyDone(&reply) ? 0 : 1;
    WinPostMsg(NULLHANDLE, WM_QUIT, 0, 0);
    return 0;
}

}  // namespace

int main() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    HAB hab = WinInitialize(0);
    HMQ hmq = hab ? WinCreateMsgQueue(hab, 0) : NULLHANDLE;
    if (!hmq || !WinRegisterClass(hab, "ReadWindow", ReadWndProc, 0, 0)) return 4;
    HWND hwnd = WinCreateWindow(HWND_DESKTOP, "ReadWindow", "", 0, 0, 0, 0, 0, NULLHANDLE, HWND_TOP,
                                1, nullptr, nullptr);
    _COMMAREA area;
    std::memset(&area, 0, sizeof area);
    area.chServerState = COMM_REQ_READ;
    area.chReturnValue = COMM_REQUEST_MARK;
    CommSetKeySize(&area, 5, KEYSIZE_HIGH_FIRST);
    CommCopyZeroFilled(area.szSurname, "SMITH");
    ZOVAPARMS p;
    std::memset(&p, 0, sizeof p);
    p.zova_call_type = ZOVA_CALL_REQUEST;
    CommCopyZeroFilled(p.zova_program_name, "ZURURAVI");
    PlaceCredential(p.zova_userid, "PELMIC_USERID");
    PlaceCredential(p.zova_password, "PELMIC_PASSWORD");
    p.zova_commarea = &area;
    p.zova_commarea_length = COMMAREA_LENGTH;
    p.zova_async_notify.window_handle = hwnd;
    p.zova_message_id = static_cast<int16_t>(kNotify);
    uint16_t rc = QorExternalCall(&p);
    std::printf("request %u\n", rc);
    if (rc != QOR_OK) return 2;
    QMSG qmsg;
    while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &qmsg);
    WinDestroyWindow(hwnd);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    return g_exit;
}
