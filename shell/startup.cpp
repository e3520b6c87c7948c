/*
 * startup.cpp — process start-up, the message loop and tear-down. Each step
 * runs only while fSuccess is still 1; the first that fails writes its
 * trace entry and clears it. Tear-down always runs, in a fixed order, and
 * fSuccess is the exit code.
 */
#include "shell/pelmic.h"

#include "conf/conf.h"
#include "conf/credentials.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#define MAIN_WND_CLASS_NAME "MAIN_WND_CLASS_NAME"
#define MAIN_WND_TITLE_SIZE 30
#define MAIN_CLASS_STYLE    (CS_SIZEREDRAW | CS_PARENTCLIP | CS_CLIPSIBLINGS) /* 0x18000004 */
#define MAIN_FRAME_FLAGS                                                                           \
    (FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON |                 \
     FCF_TASKLIST) /* 0x083B */

/*
 * TraceSwitchGiven — "/t" or "/T" as the whole first argument turns tracing
 * on; later arguments are ignored.
 */
static USHORT TraceSwitchGiven(int argc, char* argv[])
{
    return argc > 1 && argv[1] != nullptr && strcasecmp(argv[1], "/t") == 0;
}

/*
 * InfoSwitchGiven — "--help" or "--version" as the whole first argument
 * prints the usage or the version on standard output, and pelmic then ends
 * without starting its windows. Returns 1 when it was one of them.
 */
static USHORT InfoSwitchGiven(int argc, char* argv[])
{
    static const CHAR szUsage[] =
        "usage: pelmic [/t]\n"
        "Keeps customer records on transaction servers.\n"
        "\n"
        "  /t         appends an entry to pelmic.trc in the current folder at each\n"
        "             trace point (also /T; only as the whole first argument)\n"
        "  --help     prints this text\n"
        "  --version  prints pelmic's version\n"
        "\n"
        "The settings come from pelmic.conf and the environment; see pelmic.conf(5).\n";

    if (argc < 2 || argv[1] == nullptr) return 0;
    if (strcmp(argv[1], "--help") == 0)
        fputs(szUsage, stdout);
    else if (strcmp(argv[1], "--version") == 0)
        printf("pelmic %s\n", PELMIC_VERSION);
    else
        return 0;
    return 1;
}

/*
 * AddSwitchEntry — the main window's entry in the desktop's task list.
 */
static void AddSwitchEntry(PCSZ pszTitle)
{
    PID pid = 0;
    TID tid = 0;
    SWCNTRL swcntrl;
    HSWITCH hswitch;

    WinQueryWindowProcess(hwndMainFrame, &pid, &tid);
    memset(&swcntrl, 0, sizeof(swcntrl));
    swcntrl.hwnd = hwndMainFrame;
    swcntrl.idProcess = pid;
    swcntrl.uchVisibility = SWL_VISIBLE;
    swcntrl.fbJump = SWL_JUMPABLE;
    strncpy(swcntrl.szSwtitle, pszTitle, sizeof(swcntrl.szSwtitle) - 1);
    hswitch = WinAddSwitchEntry(&swcntrl);
    (void)hswitch;
}

/*
 * PelmicStart — every start-up step up to the shown main window. Returns
 * fSuccess; *phmq receives the queue (NULLHANDLE when it was not made).
 */
USHORT PelmicStart(int argc, char* argv[], HMQ* phmq)
{
    USHORT fSuccess = 1;
    HMQ hmq = NULLHANDLE;
    CHAR szMainWndTitle[MAIN_WND_TITLE_SIZE] = "";
    ULONG ulFrameFlags;

    fTraceEnabled = TraceSwitchGiven(argc, argv);

    StartSignalWatch();
    ConfPrefetchCredentials(); /* a keyring that takes seconds answers while the windows come up */
    PmSetProgramResources(&pmresPelmic);

    habMainThread = WinInitialize(0);
    if (habMainThread == NULLHANDLE)
    {
        TRACE("WinInitialize failed");
        fprintf(stderr, "pelmic: cannot start: the window system could not be initialised;"
                        " pelmic needs a graphical desktop (DISPLAY or WAYLAND_DISPLAY)\n");
        fSuccess = 0;
    }
    if (fSuccess)
    {
        hmq = WinCreateMsgQueue(habMainThread, 0);
        if (hmq == NULLHANDLE)
        {
            TRACE("WinCreateMsgQueue failed");
            fSuccess = 0;
        }
    }
    if (fSuccess)
    {
        if (!WinRegisterClass(habMainThread, MAIN_WND_CLASS_NAME, MainWndProc, MAIN_CLASS_STYLE, 0))
        {
            TRACE("WinRegisterClass failed");
            fSuccess = 0;
        }
    }
    if (fSuccess)
    {
        WinLoadString(habMainThread, NULLHANDLE, IDS_MAIN_TITLE, MAIN_WND_TITLE_SIZE,
                      szMainWndTitle);
        ulFrameFlags = MAIN_FRAME_FLAGS;
        hwndMainFrame =
            WinCreateStdWindow(HWND_DESKTOP, 0, &ulFrameFlags, MAIN_WND_CLASS_NAME, szMainWndTitle,
                               0, NULLHANDLE, ID_MAIN_RESOURCES, &hwndMainClient);
        if (hwndMainFrame == NULLHANDLE)
        {
            TRACE("WinCreateStdWindow failed");
            fSuccess = 0;
        }
    }
    if (fSuccess)
    {
        AddSwitchEntry(szMainWndTitle);
        WinSetHook(habMainThread, HMQ_CURRENT, HK_INPUT, HookMsgProc, NULLHANDLE);
    }
    if (fSuccess)
    {
        SizeMainFrame();
        SetSignalTarget(hwndMainFrame);
        WinShowWindow(hwndMainFrame, TRUE);
    }
    *phmq = hmq;
    return fSuccess;
}

/*
 * PelmicRun — the message loop, until WM_QUIT.
 */
void PelmicRun(void)
{
    QMSG qmsg;

    while (WinGetMsg(habMainThread, &qmsg, NULLHANDLE, 0, 0)) WinDispatchMsg(habMainThread, &qmsg);
}

/*
 * PelmicEnd — tear-down in its fixed order; steps that meet a null handle
 * or a hook never installed do nothing.
 */
void PelmicEnd(HMQ hmq)
{
    SetSignalTarget(NULLHANDLE);
    WinReleaseHook(habMainThread, HMQ_CURRENT, HK_INPUT, HookMsgProc, NULLHANDLE);
    WinDestroyWindow(hwndMainFrame);
    hwndMainFrame = NULLHANDLE;
    hwndMainClient = NULLHANDLE;
    WinDestroyMsgQueue(hmq);
    WinTerminate(habMainThread);
    habMainThread = NULLHANDLE;
}

void PelmicProtectMemory(void)
{
    struct rlimit rlNoCore = {0, 0};
    setrlimit(RLIMIT_CORE, &rlNoCore);
    if (!conf::Load().password.empty()) prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

void PelmicSurviveFileSizeLimit(void)
{
    signal(SIGXFSZ, SIG_IGN);
}

int PelmicMain(int argc, char* argv[])
{
    USHORT fSuccess;
    HMQ hmq = NULLHANDLE;

    if (InfoSwitchGiven(argc, argv)) return fflush(stdout) == 0 && !ferror(stdout) ? 0 : 1;
    PelmicProtectMemory();
    PelmicSurviveFileSizeLimit();
    fSuccess = PelmicStart(argc, argv, &hmq);
    if (fSuccess) PelmicRun();
    PelmicEnd(hmq);
    return fSuccess;
}
