/*
 * signals.cpp — SIGTERM and SIGINT end pelmic cleanly. Both are blocked in
 * every thread and taken by one watcher thread with sigwait, which posts
 * WM_CLOSE to the main frame (posting is safe from any thread); the main
 * window then closes as if the user had closed it.
 */
#include "shell/pelmic.h"

#include <atomic>
#include <csignal>
#include <pthread.h>

static std::atomic<HWND> hwndSignalTarget{NULLHANDLE};
static std::atomic<bool> fCloseRequested{false};

/* Posts the close once a frame exists; whichever side comes second (signal
 * or frame) does the posting, and only once. */
static void PostCloseIfReady(void)
{
    HWND hwndFrame = hwndSignalTarget.load();

    if (hwndFrame != NULLHANDLE && fCloseRequested.exchange(false))
        WinPostMsg(hwndFrame, WM_CLOSE, MPVOID, MPVOID);
}

static void* SignalWatch(void* pvSet)
{
    const sigset_t* pSet = (const sigset_t*)pvSet;
    int iSignal;

    for (;;)
    {
        if (sigwait(pSet, &iSignal) != 0) continue;
        fCloseRequested.store(true);
        PostCloseIfReady();
    }
    return nullptr;
}

void StartSignalWatch(void)
{
    static sigset_t setWatched;
    static bool fStarted = false;
    pthread_t tidWatch;

    if (fStarted) return;
    fStarted = true;
    sigemptyset(&setWatched);
    sigaddset(&setWatched, SIGTERM);
    sigaddset(&setWatched, SIGINT);
    if (pthread_sigmask(SIG_BLOCK, &setWatched, nullptr) != 0) return;
    if (pthread_create(&tidWatch, nullptr, SignalWatch, &setWatched) != 0)
    {
        pthread_sigmask(SIG_UNBLOCK, &setWatched, nullptr);
        return;
    }
    pthread_detach(tidWatch);
}

void SetSignalTarget(HWND hwndFrame)
{
    hwndSignalTarget.store(hwndFrame);
    PostCloseIfReady();
}
