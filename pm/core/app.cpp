/*
 * app.cpp — anchor block and queue: bringing up Qt, and the start-up steps
 * that tests can make fail on purpose (PM_FAIL).
 */
#include "pm/core/core.h"
#include "pm/core/platformcheck.h"

#include <QElapsedTimer>
#include <QFontDatabase>
#include <QFontInfo>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace pm {
namespace {

Application* g_app = nullptr;
bool g_initialized = false;
bool g_queue = false;
QElapsedTimer g_clock;
int g_argc = 1;
char g_arg0[] = "pelmic";
char* g_argv[] = {g_arg0, nullptr};

bool g_fontsChecked = false;

bool FontsResolve() {
    if (QFontDatabase::families().isEmpty()) {
        std::fprintf(stderr, "pm: no fonts found (install fonts-dejavu-core); closing\n");
        return false;
    }
    // Fonts named by presentation parameters are DejaVu's.
    QFontInfo info(QFont(QStringLiteral("DejaVu Sans")));
    if (!info.family().startsWith(QLatin1String("DejaVu Sans")))
        std::fprintf(stderr, "pm: DejaVu Sans not found, using %s\n",
                     info.family().toUtf8().constData());
    return true;
}

}  // namespace

/* The fonts are looked at once the first window is on the screen, not
 * while the layer starts: reading fontconfig's configuration and listing
 * every font family is the larger part of start-up, and a window that
 * shows no text (the main window) needs none of it. Without any font
 * nothing could be read, so the program is told to end. */
void CheckFontsOnce() {
    if (g_fontsChecked) return;
    g_fontsChecked = true;
    if (!FontsResolve()) WinPostMsg(NULLHANDLE, WM_QUIT, MPVOID, MPVOID);
}

bool FailOnPurpose(const char* step) {
    const char* env = std::getenv("PM_FAIL");
    if (!env) return false;
    std::string list = env;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find_first_of("|,", start);
        if (end == std::string::npos) end = list.size();
        if (list.compare(start, end - start, step) == 0) return true;
        start = end + 1;
    }
    return false;
}

bool IsInitialized() { return g_initialized; }
bool HasQueue() { return g_queue; }
ULONG QueueTime() { return g_clock.isValid() ? ULONG(g_clock.elapsed()) : 0; }

}  // namespace pm

using namespace pm;

HAB WinInitialize(ULONG flOptions) {
    if (g_initialized) return kHab;
    if (FailOnPurpose("WinInitialize")) return NULLHANDLE;
    if (!g_app) {
        std::string why;
        ChoosePlatform();
        if (!PlatformCanStart(&why)) {
            std::fprintf(stderr, "pm: cannot open the display: %s\n", why.c_str());
            return NULLHANDLE;
        }
        g_app = new Application(g_argc, g_argv);
        g_app->setQuitOnLastWindowClosed(false);
        UseAppStyle();
        // The desktop entry's name: a Wayland compositor matches windows to
        // pelmic.desktop by it (on X the class "pelmic" does the same).
        QGuiApplication::setDesktopFileName(QStringLiteral("pelmic"));
        RegisterFrameClass();
        RegisterControlClasses();
        TrackFocus();
    }
    g_initialized = true;
    return kHab;
}

BOOL WinTerminate(HAB hab) {
    if (hab != kHab || !g_initialized) return FALSE;
    for (HWND hwnd : AllWindows()) {
        Window* pwnd = FindWindow(hwnd);
        if (pwnd && pwnd->hwndParent == HWND_DESKTOP) WinDestroyWindow(hwnd);
    }
    FlushGraveyard();
    g_initialized = false;
    return TRUE;
}

HMQ WinCreateMsgQueue(HAB hab, LONG cmsg) {
    if (hab != kHab || !g_initialized || g_queue) return NULLHANDLE;
    if (FailOnPurpose("WinCreateMsgQueue")) return NULLHANDLE;
    g_queue = true;
    g_clock.start();
    NotifyAll(PMN_QUEUEMADE, nullptr);
    return kHmq;
}

BOOL WinDestroyMsgQueue(HMQ hmq) {
    if (hmq != kHmq || !g_queue) return FALSE;
    ClearQueue();
    g_queue = false;
    return TRUE;
}

ERRORID WinGetLastError(HAB hab) { return 0; }
